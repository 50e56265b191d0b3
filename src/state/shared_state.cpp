// What spans the shared state's parts: the scene buttons showing the presets, a sync with the
// active preset's name, the feedback input, the waiting reason and the notices.
#include "state/shared_state.h"

namespace gridlume {

InitialState restore_initial_state(std::vector<Preset> presets,
                                   const std::optional<std::string>& last_preset_name) {
  InitialState initial;
  if (last_preset_name) {
    for (const Preset& preset : presets) {
      if (preset.name == *last_preset_name) {
        initial.grid = preset.to_grid();
        initial.actions = preset.actions;
        initial.active_preset = preset.name;
        break;
      }
    }
  }
  initial.presets = std::move(presets);
  return initial;
}

SharedState::SharedState(InitialState initial)
    : presets_(std::move(initial.presets), initial.presets_file_unreadable,
               std::move(initial.active_preset)),
      engine_(notices_, initial.grid,
              ActionSet{std::move(initial.actions), presets_.active().value_or("")}) {}

SharedState::~SharedState() {
  set_feedback(nullptr);
}

void SharedState::send_all_states(PadEngine::Audience audience) {
  engine_.send_all_states(audience, presets_.active());
}

void SharedState::send_owed_present() {
  if (present_owed_.exchange(false)) send_all_states(PadEngine::Audience::ForwardOutput);
}

void SharedState::use_preset_buttons() {
  engine_.buttons().use_preset_buttons();
  show_preset_buttons();
}

void SharedState::show_preset_buttons() {
  if (!engine_.buttons().preset_buttons()) return;
  const std::vector<Preset> presets = presets_.list();
  const std::optional<std::string> active = presets_.active();
  std::optional<int> lit;
  for (int scene = 0; scene < SCENE_BUTTONS && scene < static_cast<int>(presets.size()); ++scene) {
    if (presets[scene].name == active) {
      lit = scene;
      break;
    }
  }
  engine_.buttons().show_preset_scene(lit);
}

void SharedState::set_feedback(std::unique_ptr<MidiInput> input) {
  {
    MutexLock lock(feedback_mutex_);
    feedback_.swap(input);
  }
  input.reset();  // the old input, closed outside the lock: its handler may wait for others
}

bool SharedState::feedback_working() {
  MutexLock lock(feedback_mutex_);
  return feedback_ && feedback_->usable();
}

std::string connection_detail(const SharedState& state) {
  if (!state.engine().outputs().connected()) return state.notices().waiting_reason();
  const DeviceMode mode = state.engine().outputs().device_mode();
  if (mode == DeviceMode::Session) return {};
  return std::string("in ") + device_mode_name(mode) + " mode";
}

void SharedState::announce(Notice notice) {
  if (notice == Notice::ActivePreset || notice == Notice::PresetList) show_preset_buttons();
  notices_.announce(notice);
}

NoticeReader::NoticeReader(const SharedState& state) {
  for (std::size_t kind = 0; kind < NOTICE_KINDS; ++kind)
    seen_[kind] = state.notices().announced(static_cast<Notice>(kind));
}

bool NoticeReader::take(const SharedState& state, Notice notice) {
  const std::uint64_t count = state.notices().announced(notice);
  return std::exchange(seen_[static_cast<std::size_t>(notice)], count) != count;
}

}  // namespace gridlume
