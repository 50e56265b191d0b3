// Grid changes, LED output, the link and the repaint handle of the shared state.
#include "state/shared_state.h"

#include "grid/led_messages.h"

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
    MutexLock lock(link_mutex_);
    link_.swap(link);
  }
}

PadGrid SharedState::grid_snapshot() const {
  MutexLock lock(grid_mutex_);
  return grid_;
}

template <class Change>
SharedState::GridChange SharedState::change_grid(Change&& change) {
  const auto lit_before = grid_.lit;
  const PadCells cells = change(grid_);
  return GridChange{++changes_, led_entries(grid_, cells), lit_changes(lit_before, grid_, cells),
                    std::nullopt};
}

// Applies `change` under the grid lock; the change goes out after the lock is released.
template <class Change>
void SharedState::update_grid(Change&& change) {
  const GridChange changed = [&] {
    MutexLock lock(grid_mutex_);
    return change_grid(change);
  }();
  if (changed.entries.empty()) return;
  send_numbered(changed);
  request_redraw();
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
  update_grid([&](PadGrid& grid) { return press_or_release(grid, row, col, pressed); });
}

void SharedState::set_lit(int row, int col, bool lit) {
  update_grid([&](PadGrid& grid) { return gridlume::set_lit(grid, row, col, lit); });
}

template <class Change>
SharedState::ImmediatePadEvent SharedState::try_change(Change&& change) {
  ImmediatePadEvent event;
  if (!grid_mutex_.try_lock()) return event;
  GridChange changed;
  {
    const MutexLock grid(grid_mutex_, std::adopt_lock);
    changed = change_grid(change);
  }
  event.applied = true;
  event.changed = !changed.entries.empty();
  if (!event.changed) return event;
  if (link_mutex_.try_lock()) {
    const MutexLock link(link_mutex_, std::adopt_lock);
    send_newest(changed);
  } else {
    event.unsent = std::move(changed);
  }
  return event;
}

SharedState::ImmediatePadEvent SharedState::try_pad_event(int row, int col, bool pressed) {
  return try_change([&](PadGrid& grid) { return press_or_release(grid, row, col, pressed); });
}

SharedState::ImmediatePadEvent SharedState::try_set_lit(int row, int col, bool lit) {
  return try_change([&](PadGrid& grid) { return gridlume::set_lit(grid, row, col, lit); });
}

void SharedState::finish_pad_event(const ImmediatePadEvent& event) {
  if (event.unsent) send_numbered(*event.unsent);
  if (event.changed) request_redraw();
}

void SharedState::pass_on(std::span<const std::uint8_t> message) {
  MutexLock lock(link_mutex_);
  pass_on_under_lock(message);
}

bool SharedState::try_pass_on(std::span<const std::uint8_t> message) {
  if (!link_mutex_.try_lock()) return false;
  const MutexLock lock(link_mutex_, std::adopt_lock);
  pass_on_under_lock(message);
  return true;
}

void SharedState::set_button_led(std::uint8_t note, std::uint8_t value) {
  MutexLock lock(link_mutex_);
  send_button_led(note, value);
}

bool SharedState::try_set_button_led(std::uint8_t note, std::uint8_t value) {
  if (!link_mutex_.try_lock()) return false;
  const MutexLock lock(link_mutex_, std::adopt_lock);
  send_button_led(note, value);
  return true;
}

void SharedState::send_button_led(std::uint8_t note, std::uint8_t value) {
  const std::optional<int> index = button_led_index(note);
  if (!index || (preset_buttons_ && *index >= BUTTON_LED_COUNT / 2)) return;
  light_button(*index, value);
}

// Button LEDs are lit with a Note On on channel 1 at the button's note.
void SharedState::light_button(int index, std::uint8_t value) {
  button_leds_[index] = value;
  const std::uint8_t message[] = {0x90, button_led_note(index), value};
  if (link_ && !link_->output().send(message)) led_send_failed_ = true;
}

void SharedState::use_preset_buttons() {
  preset_buttons_ = true;
  show_preset_buttons();
}

void SharedState::show_preset_buttons() {
  if (!preset_buttons_) return;
  const std::vector<Preset> presets = preset_list();
  const std::optional<std::string> active = active_preset();
  constexpr int SCENES = BUTTON_LED_COUNT / 2;
  int lit = -1;
  for (int scene = 0; scene < SCENES && scene < static_cast<int>(presets.size()); ++scene) {
    if (presets[scene].name == active) {
      lit = scene;
      break;
    }
  }
  MutexLock lock(link_mutex_);
  for (int scene = 0; scene < SCENES; ++scene) {
    const std::uint8_t value = scene == lit ? 1 : 0;
    if (button_leds_[SCENES + scene] != value) light_button(SCENES + scene, value);
  }
}

void SharedState::forward(std::span<const std::uint8_t> message) {
  if (forward_ && !forward_->send(message)) forward_failed_ = true;
}

void SharedState::pass_on_under_lock(std::span<const std::uint8_t> message) {
  forward(message);
  if (const std::optional<ControlMessage> control = decode_control(message))
    for (const auto& listener : listeners_) listener->pads_changed({std::nullopt, {}, control});
}

void SharedState::send_all_states(Audience audience) {
  const std::optional<std::string> preset = active_preset();
  const GridChange all = [&] {
    MutexLock lock(grid_mutex_);
    return GridChange{++changes_, {}, all_pad_states(grid_), preset};
  }();
  MutexLock lock(link_mutex_);
  // A pad whose newer state went out meanwhile already has it there.
  const PadStateChange current = unpublished_states(all);
  if (audience == Audience::ForwardOutput) {
    for (const PadState& state : current.pads) forward(pad_state_message(state));
  } else {
    for (const auto& listener : listeners_) listener->pads_changed(current);
  }
}

void SharedState::refresh_leds() {
  send_numbered([&] {
    MutexLock lock(grid_mutex_);
    return GridChange{++changes_, all_led_entries(grid_), {}, std::nullopt};
  }());
}

bool SharedState::repair_lost_leds() {
  const bool lost = [&] {
    MutexLock lock(link_mutex_);
    // Both are asked: each call clears what it reports.
    const bool output_lost = link_ && link_->output().lost_messages();
    return std::exchange(led_send_failed_, false) || output_lost;
  }();
  if (lost) refresh_leds();
  return lost;
}

void SharedState::send_numbered(const GridChange& change) {
  MutexLock lock(link_mutex_);
  send_newest(change);
}

// Under the link lock: an entry goes out unless a later change of its pad went out already
// (its sender overtook this one between the two locks). A failed send is remembered for the
// watcher, which finds a vanished device or sends the LEDs again.
void SharedState::send_newest(const GridChange& change) {
  LedEntries newest;
  for (const LedEntry& entry : change.entries) {
    std::uint64_t& sent = sent_changes_[entry.note % PAD_COUNT];
    if (sent > change.change) continue;
    sent = change.change;
    newest.push_back(entry);
  }
  if (link_) {
    MidiOutput& output = link_->output();
    bool failed = false;
    send_led_messages(newest, [&](std::span<const std::uint8_t> message) {
      if (!output.send(message)) failed = true;
    });
    if (failed) led_send_failed_ = true;
  }
  publish(change);
}

// Under the link lock, after the LEDs: the lit states to the forward output and the
// listeners. A state that a later change of its pad already published is left out.
void SharedState::publish(const GridChange& change) {
  if (change.states.empty() && !change.applied_preset) return;
  const PadStateChange published = unpublished_states(change);
  if (published.pads.empty() && !published.applied_preset) return;
  for (const PadState& state : published.pads) forward(pad_state_message(state));
  for (const auto& listener : listeners_) listener->pads_changed(published);
}

PadStateChange SharedState::unpublished_states(const GridChange& change) {
  PadStateChange unpublished{change.applied_preset, {}, std::nullopt};
  for (const PadState& state : change.states) {
    std::uint64_t& last = published_changes_[state.row * GRID_SIZE + state.col];
    if (last > change.change) continue;
    last = change.change;
    unpublished.pads.push_back(state);
  }
  return unpublished;
}

void SharedState::set_forward(std::unique_ptr<MidiOutput> output) {
  {
    MutexLock lock(link_mutex_);
    forward_.swap(output);
    forward_failed_ = false;
  }
  output.reset();  // the old output, closed outside the lock
}

bool SharedState::forward_working() {
  MutexLock lock(link_mutex_);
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
  MutexLock lock(link_mutex_);
  listeners_.push_back(std::move(listener));
}

void SharedState::set_link(std::optional<DeviceLink> link) {
  connected_.store(link.has_value());
  {
    MutexLock lock(link_mutex_);
    link_.swap(link);
    led_send_failed_ = false;
    // The new link has just sent the clear sequence: the buttons other programs lit follow.
    for (int index = 0; link_ && index < BUTTON_LED_COUNT; ++index)
      if (button_leds_[index] != 0) light_button(index, button_leds_[index]);
  }
  link.reset();  // the old link, closed outside the lock
  announce(Notice::Connection);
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
