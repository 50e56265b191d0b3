// The pad engine: grid changes, presses and feedback, the LEDs and states they send, the link
// and the forward output.
#include "state/pad_engine.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace gridlume {

// The queue and the link are moved out under the lock but destroyed after it. Actions send through
// send_midi, which takes the same lock, so destroying the queue while holding it could leave both
// sides waiting.
PadEngine::~PadEngine() {
  // The action thread first: it sends on the forward output.
  std::shared_ptr<ActionQueue> queue;
  {
    MutexLock lock(engine_mutex_);
    queue = actions_.set_queue(nullptr);
  }
  queue.reset();
  outputs_view_.set_forward(nullptr);
  std::optional<DeviceLink> link;
  {
    MutexLock lock(engine_mutex_);
    link_.swap(link);
  }
}

std::vector<PadAction> PadEngine::Actions::list() const {
  MutexLock lock(engine_.engine_mutex_);
  return engine_.actions_.list();
}

PadMask PadEngine::Actions::pads() const {
  MutexLock lock(engine_.engine_mutex_);
  return pads_of(engine_.actions_.list());
}

void PadEngine::Actions::replace_of_pads(std::span<const PadCell> cells,
                                         std::vector<PadAction> actions) {
  MutexLock lock(engine_.engine_mutex_);
  engine_.actions_.replace_of_pads(cells, std::move(actions));
}

void PadEngine::Actions::set_queue(std::shared_ptr<ActionQueue> queue) {
  std::shared_ptr<ActionQueue> before;  // let go after the lock
  MutexLock lock(engine_.engine_mutex_);
  before = engine_.actions_.set_queue(std::move(queue));
}

// Fires with the pad's present lit state and leaves the grid alone, so a try sends no LED and no
// pad state.
void PadEngine::Actions::try_action(const PadAction& action) {
  MutexLock lock(engine_.engine_mutex_);
  engine_.actions_.fire_once(action, engine_.grid_.lit[action.pad.row][action.pad.col]);
}

void PadEngine::Actions::let_osc_presses_run_programs() {
  MutexLock lock(engine_.engine_mutex_);
  engine_.actions_.let_osc_presses_run_programs();
}

bool PadEngine::Actions::take_withheld_osc_actions() {
  MutexLock lock(engine_.engine_mutex_);
  return engine_.actions_.take_withheld();
}

// True only when the output took this message. An earlier failure also answers false without
// sending, because the failed flag stays set until set_forward gives a new output.
bool PadEngine::Actions::send_midi(std::span<const std::uint8_t> message) {
  MutexLock lock(engine_.engine_mutex_);
  if (!engine_.forward_ || engine_.forward_failed_ || !engine_.forward_->usable()) return false;
  engine_.forward(message);
  return !engine_.forward_failed_;
}

PadGrid PadEngine::grid_snapshot() const {
  MutexLock lock(engine_mutex_);
  return grid_;
}

// Applies `change`, which returns the cells to send again, or none when nothing happened. LEDs go
// out for all those cells, but states only for pads whose lit state differs from the copy taken
// before, so a mere colour change is not told as a press. `changed` is written only when there
// were cells.
template <class Change>
bool PadEngine::change_and_send(Change&& change, bool press, PadStates* changed) {
  const auto lit_before = grid_.lit;
  const PadCells cells = change(grid_);
  if (cells.empty()) return false;
  const GridChange sent{led_entries(grid_, cells, light_time()),
                        lit_changes(lit_before, grid_, cells), std::nullopt, press};
  send(sent);
  if (changed) *changed = sent.states;
  return true;
}

// Returns whether the grid changed. The pad's press or release actions fire even when it did not;
// `changed` is then empty, so no lit or dark action follows.
bool PadEngine::press_and_send(int row, int col, bool pressed, PressSource source) {
  if (grid_.pads[row][col].light.kind == PadLight::Kind::Remote)
    return remote_press(row, col, pressed, source);
  PadStates changed;
  const bool any = change_and_send(
      [&](PadGrid& grid) { return pressed ? press(grid, row, col) : release(grid, row, col); },
      true, &changed);
  // After the LEDs.
  actions_.fire(row, col, pressed, changed, source, grid_);
  return any;
}

// A Remote pad's light belongs to its program, so the press is told as a state, pressed as lit,
// without an LED entry or a change of the grid. Its press and release actions fire, but no lit or
// dark ones.
bool PadEngine::remote_press(int row, int col, bool pressed, PressSource source) {
  PadStates states;
  states.push_back({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col), pressed});
  send({{}, states, std::nullopt, true});
  actions_.fire(row, col, pressed, {}, source, grid_);
  return false;  // the grid is as it was
}

LightTime PadEngine::light_time() const {
  return clock_.at(std::chrono::steady_clock::now());
}

// The poke matters even for a still grid: the light thread may be sleeping without a deadline, and
// the change may have started a pad moving.
void PadEngine::after_change() {
  notices_.request_redraw();
  light_wake_.poke();
}

template <class Change>
void PadEngine::update_grid(Change&& change) {
  // The lambda ends the lock's scope, so the redraw and the wake happen with the engine free for
  // the next press.
  const bool changed = [&] {
    MutexLock lock(engine_mutex_);
    return change_and_send(change);
  }();
  if (changed) after_change();
}

void PadEngine::replace_grid(const PadGrid& grid, const std::string& preset_name,
                             std::vector<PadAction> actions) {
  // Allocated before the lock, and declared before it too: the old set that is swapped into this
  // variable is then destroyed only after the lock is released.
  auto replaced = std::make_shared<const ActionSet>(ActionSet{std::move(actions), preset_name});
  MutexLock lock(engine_mutex_);
  grid_ = grid;
  replaced = actions_.replace(std::move(replaced));  // let go after the lock
  // Grid, actions, LEDs, states and preset name change under one lock, so no press can meet the
  // new grid with the old actions.
  send({all_led_entries(grid_, light_time()), all_pad_states(grid_), preset_name});
  light_wake_.poke();
}

void PadEngine::set_colors(std::span<const PadCell> cells, PadColor color) {
  update_grid([&](PadGrid& grid) {
    for (const PadCell cell : cells) set_color(grid, cell, color);
    return distinct_cells(cells);
  });
}

void PadEngine::set_modes(std::span<const PadCell> cells, PadMode mode) {
  update_grid([&](PadGrid& grid) {
    for (const PadCell cell : cells) set_mode(grid, cell, mode);
    return distinct_cells(cells);
  });
}

void PadEngine::set_pads(std::span<const std::pair<PadCell, Pad>> pads) {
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

void PadEngine::set_lights(std::span<const PadCell> cells, PadLight light) {
  update_grid([&](PadGrid& grid) {
    for (const PadCell cell : cells) set_light(grid, cell, light);
    return distinct_cells(cells);
  });
}

void PadEngine::set_shown_color(PadCell cell, PadColor color) {
  update_grid([&](PadGrid& grid) {
    if (grid.pads[cell.row][cell.col].light.kind == PadLight::Kind::Remote) {
      grid.remote[cell.row][cell.col] = {color, PadLight::solid()};
    } else {
      set_color(grid, cell, color);
    }
    // Returned even when the colour is the one already shown, so the LED is sent again.
    return PadCells{cell};
  });
}

// Runs `run` with the engine lock held. Try gives nullopt, without running it, when the lock is
// taken; this keeps "not run" apart from "ran and returned false", which callers need to know
// whether the delivery thread must still do the step.
template <class Run>
std::optional<std::invoke_result_t<Run&>> PadEngine::under_lock(LockWait wait, Run&& run) {
  if (wait == LockWait::Try) {
    if (!engine_mutex_.try_lock()) return std::nullopt;
    // Adopts the lock try_lock already took, so it is released on every way out of `run`.
    const MutexLock lock(engine_mutex_, std::adopt_lock);
    return run();
  }
  const MutexLock lock(engine_mutex_);
  return run();
}

// Turns the result of under_lock into a Step. With Try, a change is only reported and the redraw
// and wake are left to the caller, since that path must not wait; with Wait they are done here,
// after the lock.
PadEngine::Step PadEngine::finish_step(LockWait wait, std::optional<bool> changed) {
  if (!changed) return {};
  if (*changed && wait == LockWait::Wait) after_change();
  return {true, *changed};
}

PadEngine::Step PadEngine::pad_event(int row, int col, bool pressed, PressSource source,
                                     LockWait wait) {
  return finish_step(wait, under_lock(wait, [&]() REQUIRES(engine_mutex_) {
                       return press_and_send(row, col, pressed, source);
                     }));
}

PadEngine::Step PadEngine::set_lit(int row, int col, bool lit, FeedbackSource source, LockWait wait,
                                   std::optional<RemoteLight> remote) {
  return finish_step(wait, under_lock(wait, [&]() REQUIRES(engine_mutex_) {
                       return apply_feedback(row, col, lit, source, remote);
                     }));
}

// Applies another program's feedback and returns whether it changed anything. An ordinary pad
// takes `lit`; a Remote pad ignores it and takes `remote`, and without one, or with the light it
// already shows, nothing is sent.
bool PadEngine::apply_feedback(int row, int col, bool lit, FeedbackSource source,
                               const std::optional<RemoteLight>& remote) {
  const auto now = std::chrono::steady_clock::now();
  const auto change = [&](PadGrid& grid) {
    // The free function is called by its qualified name, as the member set_lit would hide it.
    if (grid.pads[row][col].light.kind != PadLight::Kind::Remote)
      return gridlume::set_lit(grid, row, col, lit);
    RemoteLight& shown = grid.remote[row][col];
    if (!remote || shown == *remote) return PadCells{};
    shown = *remote;
    return PadCells{{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}};
  };
  // The echo check comes first, so an ignored message never reaches the grid. Only feedback that
  // did change something is recorded with echoes_ afterwards.
  if (echoes_.ignored(source, row, col, lit, now) || !change_and_send(change)) return false;
  echoes_.changed(source, row, col, now);
  return true;
}

std::vector<BrokenLoop> PadEngine::take_broken_loops() {
  MutexLock lock(engine_mutex_);
  return echoes_.take_broken_loops();
}

// False only when Try found the lock taken. A failed send still counts as done here and shows in
// forward_failed_ instead, so the message is not handed on a second time.
bool PadEngine::pass_on(std::span<const std::uint8_t> message,
                        std::optional<ControlMessage> control, LockWait wait) {
  return under_lock(wait,
                    [&]() REQUIRES(engine_mutex_) {
                      pass_on_under_lock(message, control);
                      return true;
                    })
      .has_value();
}

bool PadEngine::Buttons::set_led(int button, std::uint8_t value, LockWait wait) {
  return engine_.button_led_step(button, value, wait);
}

// As with pass_on, true means the step was taken, even if the button was out of range or reserved
// for presets.
bool PadEngine::button_led_step(int button, std::uint8_t value, LockWait wait) {
  return under_lock(wait,
                    [&]() REQUIRES(engine_mutex_) {
                      send_button_led(button, value);
                      return true;
                    })
      .has_value();
}

// Drops indexes out of range and, with preset buttons on, the scene buttons, which come from index
// SCENE_BUTTONS upwards. show_preset_scene calls light_button directly and so is not stopped by
// this.
void PadEngine::send_button_led(int button, std::uint8_t value) {
  if (button < 0 || button >= BUTTON_LED_COUNT || (preset_buttons_ && button >= SCENE_BUTTONS))
    return;
  light_button(button, value);
}

void PadEngine::light_button(int index, std::uint8_t value) {
  // Kept before the send and without a link too, so that send_kept_buttons can light the button on
  // a later connection.
  button_leds_[index] = value;
  if (link_ && !given_back_ && !link_->profile().send_button_led(link_->output(), index, value))
    led_send_failed_ = true;
}

// Lights one scene button and darkens the rest; with nullopt no scene matches, so all go dark.
// Only LEDs whose kept value differs are sent: going from scene 0 to scene 1 sends two.
void PadEngine::Buttons::show_preset_scene(std::optional<int> lit_scene) {
  MutexLock lock(engine_.engine_mutex_);
  for (int scene = 0; scene < SCENE_BUTTONS; ++scene) {
    const std::uint8_t value = scene == lit_scene ? 1 : 0;
    if (engine_.button_leds_[SCENE_BUTTONS + scene] != value)
      engine_.light_button(SCENE_BUTTONS + scene, value);
  }
}

void PadEngine::forward(std::span<const std::uint8_t> message) {
  if (forward_ && forward_->send(message) != SendResult::Sent) forward_failed_ = true;
}

// The forward output gets the raw bytes, the listeners only a decoded control; a message without
// one goes to the forward output alone.
void PadEngine::pass_on_under_lock(std::span<const std::uint8_t> message,
                                   const std::optional<ControlMessage>& control) {
  forward(message);
  if (control)
    for (const auto& listener : listeners_) listener->pads_changed({std::nullopt, {}, control});
}

// The states are read and sent under one lock, so no press can slip between and be overwritten by
// an older state. The preset name goes to listeners only.
void PadEngine::send_all_states(Audience audience, const std::optional<std::string>& preset_name) {
  MutexLock lock(engine_mutex_);
  const PadStates states = all_pad_states(grid_);
  if (audience == Audience::ForwardOutput) {
    send_to_forward(states, false);  // all 64 in one go: on the ALSA sequencer one write
  } else {
    send_to_listeners({preset_name, states, std::nullopt});
  }
}

void PadEngine::Outputs::refresh_leds() {
  MutexLock lock(engine_.engine_mutex_);
  engine_.send_all_leds();
}

bool PadEngine::Outputs::repair_lost_leds() {
  MutexLock lock(engine_.engine_mutex_);
  // Both are asked: each call clears what it reports.
  const bool output_lost = engine_.link_ && engine_.link_->output().lost_messages();
  // The flag is cleared before the resend, so if that fails too it is set again and the next call
  // repeats the repair.
  const bool lost = std::exchange(engine_.led_send_failed_, false) || output_lost;
  if (lost) engine_.send_all_leds();
  return lost;
}

void PadEngine::send_all_leds() {
  // With no states and no preset name, this reaches the LEDs only; the forward output and the
  // listeners hear nothing.
  send({all_led_entries(grid_, light_time()), {}, std::nullopt});
  // The round buttons other programs lit too: those sent right after connecting may not have
  // reached a controller that was still settling.
  send_kept_buttons(false);
}

// Sends the kept button LEDs to the link, if there is one. Dark ones are left out after a clear,
// and included when the controller may be showing lights of its own.
void PadEngine::send_kept_buttons(bool dark_too) {
  for (int index = 0; link_ && index < BUTTON_LED_COUNT; ++index)
    if (dark_too || button_leds_[index] != 0) light_button(index, button_leds_[index]);
}

// The one way out for pad changes: LEDs to the link, then states to the forward output and the
// listeners. It runs under the engine lock, so these keep the order of the changes.
void PadEngine::send(const GridChange& change) {
  if (link_ && !given_back_ && !change.entries.empty() &&
      !link_->profile().send_leds(link_->output(), change.entries))
    led_send_failed_ = true;
  // Recorded even when nothing could be sent, so send_frame counts these colours as shown. A lost
  // send is made good by send_all_leds, not by the next frame.
  for (const LedEntry& entry : change.entries)
    sent_colors_[entry.cell.row][entry.cell.col] = {entry.r, entry.g, entry.b};
  // Light frames and LED repairs stop here. An applied preset goes on even without states, as
  // listeners need its name.
  if (change.states.empty() && !change.applied_preset) return;
  send_to_forward(change.states, change.press);
  send_to_listeners({change.applied_preset, change.states, std::nullopt});
  // No OSC path back into Gridlume can be seen: only a press's states are awaited.
  if (change.press && !listeners_.empty())
    echoes_.await(FeedbackSource::Osc, change.states, 1, std::chrono::steady_clock::now());
}

void PadEngine::send_to_forward(const PadStates& states, bool press) {
  if (!forward_ || states.empty()) return;
  FixedList<ShortMessage, PAD_COUNT> messages;
  for (const PadState& state : states) messages.push_back(pad_state_message(state));
  if (forward_->send_together(messages) != SendResult::Sent) forward_failed_ = true;
  const int loops = forward_->loops_back();
  // Echoes are awaited once for each loop back, and at least once for a press: 2 loops await 2, no
  // loop awaits 1 after a press and none otherwise. Doing it after the send is in time, because
  // feedback needs the engine lock held here before it can be judged.
  if (loops > 0 || press)
    echoes_.await(FeedbackSource::Midi, states, std::max(loops, 1),
                  std::chrono::steady_clock::now());
}

void PadEngine::send_to_listeners(const PadStateChange& change) {
  // Listeners are called with the engine lock held, so time spent in one holds up presses and
  // feedback.
  for (const auto& listener : listeners_) listener->pads_changed(change);
}

void PadEngine::Outputs::set_forward(std::unique_ptr<MidiOutput> output) {
  {
    MutexLock lock(engine_.engine_mutex_);
    engine_.forward_.swap(output);
    // The failure belonged to the old output; left set, it would make the new one count as broken.
    engine_.forward_failed_ = false;
  }
  output.reset();  // the old output, closed outside the lock
}

bool PadEngine::Outputs::forward_working() {
  MutexLock lock(engine_.engine_mutex_);
  return engine_.forward_ && !engine_.forward_failed_ && engine_.forward_->usable();
}

void PadEngine::Outputs::add_listener(std::shared_ptr<PadStateListener> listener) {
  MutexLock lock(engine_.engine_mutex_);
  engine_.listeners_.push_back(std::move(listener));
}

void PadEngine::Outputs::set_link(std::optional<DeviceLink> link) {
  engine_.connected_.store(link.has_value());
  // Read before the swap below, after which `link` holds the old one. The pointer stays when the
  // controller is lost, so a profile must outlive its link.
  if (link) engine_.model_.store(&link->profile());
  engine_.device_mode_.store(DeviceMode::Session);
  {
    MutexLock lock(engine_.engine_mutex_);
    engine_.link_.swap(link);
    engine_.led_send_failed_ = false;
    engine_.given_back_ = false;
    // The new link has just sent the clear sequence: the buttons other programs lit follow.
    engine_.send_kept_buttons(false);
  }
  link.reset();  // the old link, closed outside the lock
  engine_.notices_.announce(Notice::Connection);
}

void PadEngine::Outputs::give_back_controller() {
  MutexLock lock(engine_.engine_mutex_);
  // Done under the same lock as the flag, so no LED can be sent between the two. Colours and
  // button values are still kept afterwards, and states still go to the other outputs, until
  // set_link clears the flag.
  if (engine_.link_) engine_.link_->give_back();
  // What moves or changes from now on stays off the controller's own lights.
  engine_.given_back_ = true;
}

void PadEngine::Outputs::set_device_mode(DeviceMode mode) {
  // A repeated report of the same mode ends here, without a resend or a notice.
  if (engine_.device_mode_.exchange(mode) == mode) return;
  if (mode == DeviceMode::Session) {
    // The controller shows its own lights in the other modes.
    MutexLock lock(engine_.engine_mutex_);
    engine_.send({all_led_entries(engine_.grid_, engine_.light_time()), {}, std::nullopt});
    engine_.send_kept_buttons(true);  // the controller's own lights are on the dark ones too
  }
  engine_.notices_.announce(Notice::Connection);
}

// Sends the moving pads whose colour differs from the one last sent, and returns when the next
// step is due, or nullopt when there is none, on which the light thread sleeps until a poke. All
// pads are worked out for the same moment, so they stay in step.
std::optional<SteadyTime> PadEngine::Lights::send_frame(SteadyTime now) {
  std::optional<SteadyTime> next_step;
  bool moved_any = false;
  {
    MutexLock lock(engine_.engine_mutex_);
    const LightTime time = engine_.clock_.at(now);
    LedEntries moved;
    for (std::uint8_t row = 0; row < GRID_SIZE; ++row) {
      for (std::uint8_t col = 0; col < GRID_SIZE; ++col) {
        if (!light_moves(engine_.grid_, {row, col})) continue;
        const LedEntry entry = led_entry(engine_.grid_, {row, col}, time);
        if (engine_.sent_colors_[row][col] != PadColor{entry.r, entry.g, entry.b})
          moved.push_back(entry);
      }
    }
    engine_.send({moved, {}, std::nullopt});
    moved_any = !moved.empty();
    // The next step comes in the clock's beats and is turned into a steady time here, under the
    // lock, while the tempo it depends on cannot change.
    if (const std::optional<double> next = next_light_step(engine_.grid_, time))
      next_step = engine_.clock_.when(*next);
  }
  // The window shows the same step (it draws nothing while hidden).
  if (moved_any) engine_.notices_.request_redraw();
  return next_step;
}

BeatClock PadEngine::Lights::clock() const {
  MutexLock lock(engine_.engine_mutex_);
  return engine_.clock_;
}

void PadEngine::Lights::set_tempo(double bpm) {
  {
    MutexLock lock(engine_.engine_mutex_);
    engine_.clock_.set_tempo(std::clamp(bpm, MIN_BPM, MAX_BPM), std::chrono::steady_clock::now());
    // A copy of the clamped tempo that clock_tempo can read without the lock.
    engine_.bpm_.store(engine_.clock_.bpm);
  }
  // A new tempo moves the next step, so the light thread must drop the deadline it is sleeping on.
  engine_.after_change();
}

// After a Try that applied the beat, waking the light thread is left to the caller.
bool PadEngine::Lights::follow_clock(const ClockBeat& beat, LockWait wait) {
  const bool applied = engine_.clock_step(beat, wait);
  if (applied && wait == LockWait::Wait) engine_.after_change();
  return applied;
}

bool PadEngine::clock_step(const ClockBeat& beat, LockWait wait) {
  return under_lock(wait,
                    [&]() REQUIRES(engine_mutex_) {
                      // Time, beat count and tempo are replaced together, so no frame is worked
                      // out from a mix of two beats.
                      clock_ = {beat.at, beat.beats, beat.bpm};
                      bpm_.store(beat.bpm);
                      return true;
                    })
      .has_value();
}

// The tempo while ticks are coming in: a last tick 1.5 seconds ago still gives it, one 2.5 seconds
// ago gives nullopt. Zero stands for no tick so far. It reads atomics only, so it never waits for
// the engine.
std::optional<double> PadEngine::Lights::clock_tempo(SteadyTime now) const {
  const SteadyTime::rep last = engine_.last_tick_.load();
  if (last == 0 || now - SteadyTime(SteadyTime::duration(last)) > std::chrono::seconds(2))
    return std::nullopt;
  return engine_.bpm_.load();
}

}  // namespace gridlume
