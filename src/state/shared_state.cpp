// What spans the shared state's parts: the scene buttons showing the presets, a sync with the
// active preset's name, the feedback input, the waiting reason and the notices.
#include "state/shared_state.h"

namespace gridlume {

// Picks the grid, actions and active name a run starts with, then joins the preset store, the pad
// engine and the notices for steps that need more than one of them. The active name is copied out
// of the store before the engine gets it. A preset change passes through announce, which brings
// the scene buttons up to date before the notice is counted. The states owed to a forward-output
// program wait as a flag until send_owed_present takes it.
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
  // Moved only after the loop, which reads the list and copies the match out of it.
  initial.presets = std::move(presets);
  return initial;
}

// Members are built in declaration order, so presets_ already holds the active name when the
// engine's ActionSet reads it; with no active preset that name is empty.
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
  // exchange clears the flag as it reads it, so of two callers one sends; a connection made during
  // the send sets it again.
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
  // Without an active preset no name compares equal, so lit stays empty and is still passed on.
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

ControllerStatus SharedState::controller_status() const {
  ControllerStatus status{engine_.outputs().connected(), &engine_.outputs().model(), {}};
  if (!status.connected) {
    status.detail = notices_.waiting_reason();
  } else if (const DeviceMode mode = engine_.outputs().device_mode(); mode != DeviceMode::Session) {
    status.detail = std::string("in ") + device_mode_name(mode) + " mode";
  }
  return status;
}

bool SharedState::osc_press(int row, int col, bool pressed) {
  engine_.pad_event(row, col, pressed, PressSource::Osc);
  return engine_.actions().take_withheld_osc_actions();
}

bool SharedState::apply_preset(const std::string& name) {
  return apply_named_preset(*this, name);
}

void SharedState::announce(Notice notice) {
  if (notice == Notice::ActivePreset || notice == Notice::PresetList) show_preset_buttons();
  notices_.announce(notice);
}

}  // namespace gridlume
