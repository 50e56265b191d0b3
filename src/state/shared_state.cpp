// Grid changes, LED output, the link and the repaint handle of the shared state.
#include "state/shared_state.h"

namespace gridlume {

InitialState restore_initial_state(std::vector<Preset> presets,
                                   const std::optional<std::string>& last_preset_name) {
  InitialState initial;
  if (last_preset_name) {
    for (const Preset& preset : presets) {
      if (preset.name == *last_preset_name) {
        initial.grid = preset.to_grid();
        initial.active_preset = preset.name;
        break;
      }
    }
  }
  initial.presets = std::move(presets);
  return initial;
}

SharedState::SharedState(InitialState initial)
    : presets_(std::move(initial.presets)),
      presets_file_unreadable_(initial.presets_file_unreadable),
      active_preset_(std::move(initial.active_preset)),
      grid_(initial.grid) {}

SharedState::~SharedState() {
  set_feedback(nullptr);
  set_forward(nullptr);
  std::optional<DeviceLink> link;
  {
    MutexLock lock(engine_mutex_);
    link_.swap(link);
  }
}

PadGrid SharedState::grid_snapshot() const {
  MutexLock lock(engine_mutex_);
  return grid_;
}

template <class Change>
bool SharedState::change_and_send(Change&& change, bool press) {
  const auto lit_before = grid_.lit;
  const PadCells cells = change(grid_);
  if (cells.empty()) return false;
  send({led_entries(grid_, cells), lit_changes(lit_before, grid_, cells), std::nullopt, press});
  return true;
}

template <class Change>
void SharedState::update_grid(Change&& change, bool press) {
  const bool changed = [&] {
    MutexLock lock(engine_mutex_);
    return change_and_send(change, press);
  }();
  if (changed) request_redraw();
}

void SharedState::set_colors(std::span<const PadCell> cells, PadColor color) {
  update_grid([&](PadGrid& grid) {
    for (const PadCell cell : cells) set_color(grid, cell, color);
    return distinct_cells(cells);
  });
}

void SharedState::set_modes(std::span<const PadCell> cells, PadMode mode) {
  update_grid([&](PadGrid& grid) {
    for (const PadCell cell : cells) set_mode(grid, cell, mode);
    return distinct_cells(cells);
  });
}

void SharedState::set_pads(std::span<const std::pair<PadCell, Pad>> pads) {
  update_grid([&](PadGrid& grid) {
    std::vector<PadCell> cells;
    cells.reserve(pads.size());
    for (const auto& [cell, pad] : pads) {
      set_pad(grid, cell, pad);
      cells.push_back(cell);
    }
    return distinct_cells(cells);
  });
}

namespace {
PadCells press_or_release(PadGrid& grid, int row, int col, bool pressed) {
  return pressed ? press(grid, row, col) : release(grid, row, col);
}
}  // namespace

void SharedState::pad_event(int row, int col, bool pressed) {
  update_grid([&](PadGrid& grid) { return press_or_release(grid, row, col, pressed); }, true);
}

void SharedState::set_lit(int row, int col, bool lit, FeedbackSource source) {
  const bool changed = [&] {
    MutexLock lock(engine_mutex_);
    return apply_feedback(row, col, lit, source);
  }();
  if (changed) request_redraw();
}

bool SharedState::apply_feedback(int row, int col, bool lit, FeedbackSource source) {
  return !is_echo(row, col, lit, source) &&
         change_and_send([&](PadGrid& grid) { return gridlume::set_lit(grid, row, col, lit); });
}

bool SharedState::is_echo(int row, int col, bool lit, FeedbackSource source) {
  AwaitedEchoes& awaited =
      (source == FeedbackSource::Midi ? awaited_from_forward_
                                      : awaited_from_listeners_)[row * GRID_SIZE + col];
  if (awaited.count[lit] == 0) return false;
  if (std::chrono::steady_clock::now() - awaited.told > ECHO_WINDOW) {
    awaited.count = {};  // nobody echoes them: the source's states are its own
    return false;
  }
  --awaited.count[lit];  // maybe overtaken by a newer state on its way
  return true;
}

SharedState::ImmediateChange SharedState::try_pad_event(int row, int col, bool pressed) {
  if (!engine_mutex_.try_lock()) return {};
  const MutexLock lock(engine_mutex_, std::adopt_lock);
  return {true,
          change_and_send([&](PadGrid& grid) { return press_or_release(grid, row, col, pressed); },
                          true)};
}

SharedState::ImmediateChange SharedState::try_set_lit(int row, int col, bool lit) {
  if (!engine_mutex_.try_lock()) return {};
  const MutexLock lock(engine_mutex_, std::adopt_lock);
  return {true, apply_feedback(row, col, lit, FeedbackSource::Midi)};
}

void SharedState::pass_on(std::span<const std::uint8_t> message,
                          std::optional<ControlMessage> control) {
  MutexLock lock(engine_mutex_);
  pass_on_under_lock(message, control);
}

bool SharedState::try_pass_on(std::span<const std::uint8_t> message,
                              std::optional<ControlMessage> control) {
  if (!engine_mutex_.try_lock()) return false;
  const MutexLock lock(engine_mutex_, std::adopt_lock);
  pass_on_under_lock(message, control);
  return true;
}

void SharedState::set_button_led(int button, std::uint8_t value) {
  MutexLock lock(engine_mutex_);
  send_button_led(button, value);
}

bool SharedState::try_set_button_led(int button, std::uint8_t value) {
  if (!engine_mutex_.try_lock()) return false;
  const MutexLock lock(engine_mutex_, std::adopt_lock);
  send_button_led(button, value);
  return true;
}

void SharedState::send_button_led(int button, std::uint8_t value) {
  if (button < 0 || button >= BUTTON_LED_COUNT || (preset_buttons_ && button >= SCENE_BUTTONS))
    return;
  light_button(button, value);
}

void SharedState::light_button(int index, std::uint8_t value) {
  button_leds_[index] = value;
  if (link_ && !link_->profile().send_button_led(link_->output(), index, value))
    led_send_failed_ = true;
}

void SharedState::use_preset_buttons() {
  preset_buttons_ = true;
  show_preset_buttons();
}

void SharedState::show_preset_buttons() {
  if (!preset_buttons_) return;
  const std::vector<Preset> presets = preset_list();
  const std::optional<std::string> active = active_preset();
  constexpr int SCENES = SCENE_BUTTONS;
  int lit = -1;
  for (int scene = 0; scene < SCENES && scene < static_cast<int>(presets.size()); ++scene) {
    if (presets[scene].name == active) {
      lit = scene;
      break;
    }
  }
  MutexLock lock(engine_mutex_);
  for (int scene = 0; scene < SCENES; ++scene) {
    const std::uint8_t value = scene == lit ? 1 : 0;
    if (button_leds_[SCENES + scene] != value) light_button(SCENES + scene, value);
  }
}

void SharedState::forward(std::span<const std::uint8_t> message) {
  if (forward_ && forward_->send(message) != SendResult::Sent) forward_failed_ = true;
}

void SharedState::pass_on_under_lock(std::span<const std::uint8_t> message,
                                     const std::optional<ControlMessage>& control) {
  forward(message);
  if (control)
    for (const auto& listener : listeners_) listener->pads_changed({std::nullopt, {}, control});
}

void SharedState::send_all_states(Audience audience) {
  const std::optional<std::string> preset = active_preset();
  MutexLock lock(engine_mutex_);
  const PadStates states = all_pad_states(grid_);
  if (audience == Audience::ForwardOutput) {
    send_to_forward(states);
  } else {
    send_to_listeners({preset, states, std::nullopt});
  }
}

void SharedState::refresh_leds() {
  MutexLock lock(engine_mutex_);
  send_all_leds();
}

bool SharedState::repair_lost_leds() {
  MutexLock lock(engine_mutex_);
  // Both are asked: each call clears what it reports.
  const bool output_lost = link_ && link_->output().lost_messages();
  const bool lost = std::exchange(led_send_failed_, false) || output_lost;
  if (lost) send_all_leds();
  return lost;
}

void SharedState::send_all_leds() {
  send({all_led_entries(grid_), {}, std::nullopt});
}

void SharedState::send(const GridChange& change) {
  if (link_ && !change.entries.empty() &&
      !link_->profile().send_leds(link_->output(), change.entries))
    led_send_failed_ = true;
  if (change.states.empty() && !change.applied_preset) return;
  send_to_forward(change.states);
  send_to_listeners({change.applied_preset, change.states, std::nullopt});
  if (!change.press) return;
  if (forward_) await_echoes(awaited_from_forward_, change.states);
  if (!listeners_.empty()) await_echoes(awaited_from_listeners_, change.states);
}

void SharedState::await_echoes(EchoRecord& record, const PadStates& states) {
  const auto now = std::chrono::steady_clock::now();
  for (const PadState& state : states) {
    AwaitedEchoes& awaited = record[state.row * GRID_SIZE + state.col];
    if (awaited.count[state.lit] < UINT8_MAX) ++awaited.count[state.lit];
    awaited.told = now;
  }
}

void SharedState::send_to_forward(const PadStates& states) {
  if (!forward_) return;
  for (const PadState& state : states) forward(pad_state_message(state));
}

void SharedState::send_to_listeners(const PadStateChange& change) {
  for (const auto& listener : listeners_) listener->pads_changed(change);
}

void SharedState::set_forward(std::unique_ptr<MidiOutput> output) {
  {
    MutexLock lock(engine_mutex_);
    forward_.swap(output);
    forward_failed_ = false;
  }
  output.reset();  // the old output, closed outside the lock
}

bool SharedState::forward_working() {
  MutexLock lock(engine_mutex_);
  return forward_ && !forward_failed_ && forward_->usable();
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

void SharedState::add_listener(std::shared_ptr<PadStateListener> listener) {
  MutexLock lock(engine_mutex_);
  listeners_.push_back(std::move(listener));
}

void SharedState::set_link(std::optional<DeviceLink> link) {
  connected_.store(link.has_value());
  if (link) model_.store(&link->profile());
  device_mode_.store(DeviceMode::Session);
  {
    MutexLock lock(engine_mutex_);
    link_.swap(link);
    led_send_failed_ = false;
    // The new link has just sent the clear sequence: the buttons other programs lit follow.
    for (int index = 0; link_ && index < BUTTON_LED_COUNT; ++index)
      if (button_leds_[index] != 0) light_button(index, button_leds_[index]);
  }
  link.reset();  // the old link, closed outside the lock
  announce(Notice::Connection);
}

void SharedState::give_back_controller() {
  MutexLock lock(engine_mutex_);
  if (link_) link_->give_back();
}

void SharedState::set_device_mode(DeviceMode mode) {
  if (device_mode_.exchange(mode) == mode) return;
  if (mode == DeviceMode::Session) {
    // The controller shows its own lights in the other modes.
    MutexLock lock(engine_mutex_);
    send_all_leds();
    for (int index = 0; index < BUTTON_LED_COUNT; ++index) light_button(index, button_leds_[index]);
  }
  announce(Notice::Connection);
}

std::string connection_detail(const SharedState& state) {
  if (!state.connected()) return state.waiting_reason();
  const DeviceMode mode = state.device_mode();
  if (mode == DeviceMode::Session) return {};
  return std::string("in ") + device_mode_name(mode) + " mode";
}

std::string SharedState::waiting_reason() const {
  MutexLock lock(waiting_reason_mutex_);
  return waiting_reason_;
}

void SharedState::set_waiting_reason(std::string reason) {
  {
    MutexLock lock(waiting_reason_mutex_);
    if (waiting_reason_ == reason) return;
    waiting_reason_.swap(reason);
  }
  announce(Notice::Connection);
}

void SharedState::set_repaint_handle(std::shared_ptr<RepaintHandle> handle) {
  {
    MutexLock lock(repaint_mutex_);
    repaint_handle_.swap(handle);
  }
  handle.reset();  // the old handle, outside the lock
}

void SharedState::request_repaint() {
  MutexLock lock(repaint_mutex_);
  if (repaint_handle_) repaint_handle_->request_repaint();
}

void SharedState::request_redraw() {
  MutexLock lock(repaint_mutex_);
  if (repaint_handle_) repaint_handle_->request_redraw();
}

std::vector<Preset> SharedState::preset_list() const {
  MutexLock lock(presets_mutex_);
  return presets_;
}

std::optional<std::string> SharedState::active_preset() const {
  MutexLock lock(active_preset_mutex_);
  return active_preset_;
}

void SharedState::set_active_preset(std::optional<std::string> name) {
  {
    MutexLock lock(active_preset_mutex_);
    active_preset_.swap(name);
  }
  announce(Notice::ActivePreset);
}

void SharedState::announce(Notice notice) {
  if (notice == Notice::ActivePreset || notice == Notice::PresetList) show_preset_buttons();
  notices_[static_cast<std::size_t>(notice)].fetch_add(1);
  request_repaint();
}

NoticeReader::NoticeReader(const SharedState& state) {
  for (std::size_t kind = 0; kind < NOTICE_KINDS; ++kind)
    seen_[kind] = state.announced(static_cast<Notice>(kind));
}

bool NoticeReader::take(const SharedState& state, Notice notice) {
  const std::uint64_t count = state.announced(notice);
  return std::exchange(seen_[static_cast<std::size_t>(notice)], count) != count;
}

}  // namespace gridlume
