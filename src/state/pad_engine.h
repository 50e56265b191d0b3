// The pad engine: the live grid and the inputs' steps on it, with the parts it keeps under the
// same lock (the pads' actions, the button LEDs, the controller link, the forward output and
// the listeners, the feedback echoes). A change of the grid, its LEDs and what other programs are
// told of it all happen under it, so they go out in the order the changes were made, and
// every MIDI message on a link is sent under it and never interleaves. The press path ends
// here: pad_event applies a press and sends its LEDs, encoded by the link's controller
// profile, then the pad states in Gridlume's numbering.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "actions/fired_action.h"
#include "base/thread_annotations.h"
#include "device/controller_profile.h"
#include "device/device_link.h"
#include "device/gridlume_port.h"
#include "grid/pad_grid.h"
#include "presets/pad_action.h"
#include "state/beat_clock.h"
#include "state/feedback_echoes.h"
#include "state/light_wake.h"
#include "state/notices.h"
#include "state/pad_actions.h"
#include "state/pad_state_listener.h"

namespace gridlume {

class PadEngine {
 public:
  // Announces connections and asks `notices` for redraws.
  PadEngine(Notices& notices, const PadGrid& grid, ActionSet actions = {})
      : notices_(notices), grid_(grid), actions_(std::move(actions)) {}
  // Closes the forward output and the link first: what they call back uses the engine until
  // then.
  ~PadEngine();
  PadEngine(const PadEngine&) = delete;
  PadEngine& operator=(const PadEngine&) = delete;

  PadGrid grid_snapshot() const EXCLUDES(engine_mutex_);

  // Grid changes: each sends the LEDs of the cells it lists, then requests a repaint.
  void set_colors(std::span<const PadCell> cells, PadColor color) EXCLUDES(engine_mutex_);
  void set_modes(std::span<const PadCell> cells, PadMode mode) EXCLUDES(engine_mutex_);
  void set_pads(std::span<const std::pair<PadCell, Pad>> pads) EXCLUDES(engine_mutex_);
  void set_lights(std::span<const PadCell> cells, PadLight light) EXCLUDES(engine_mutex_);
  // A colour from afar (OSC): what a Remote pad shows, solid, or another pad's own colour.
  void set_shown_color(PadCell cell, PadColor color) EXCLUDES(engine_mutex_);
  // A preset's grid, all unlit, and its actions: every LED and every lit state goes out, with
  // the preset's name for other programs.
  void replace_grid(const PadGrid& grid, const std::string& preset_name,
                    std::vector<PadAction> actions) EXCLUDES(engine_mutex_);
  // The steps an input takes (a press, feedback, a message passed on, a button's LED) wait for
  // the engine lock, or, on the MIDI service's own thread, which must never wait, only try
  // it: when it is taken, nothing is done and the step says it was not applied (the caller
  // then hands the message to a thread that may wait). A step that waited asks for the redraw
  // a change needs; one that only tried leaves that to its caller, on a thread that may wait.
  enum class LockWait : std::uint8_t { Wait, Try };
  struct Step {
    bool applied = false;
    bool changed = false;
  };

  // A press or release on the controller (or over OSC); sends only the pads whose lit state
  // changed, then fires the pad's actions for it and those for the lit states it changed (see
  // PressSource in state/pad_actions.h for what a press over OSC fires).
  using PressSource = gridlume::PressSource;
  Step pad_event(int row, int col, bool pressed, PressSource source = PressSource::Controller,
                 LockWait wait = LockWait::Wait) EXCLUDES(engine_mutex_);
  // Another program's feedback, from `source`: the pad's lit state as a press would leave it
  // (see set_lit in grid/pad_grid.h), or on a Remote pad `remote`, when given. Nothing is sent or
  // published when nothing changed. A state equal to one a press changed, which this source was
  // told and has not echoed yet, is taken for that echo and changes nothing: a peer that echoes
  // what it hears, or a port connected back to Gridlume, settles however many presses were on their
  // way.
  using FeedbackSource = gridlume::FeedbackSource;
  Step set_lit(int row, int col, bool lit, FeedbackSource source, LockWait wait = LockWait::Wait,
               std::optional<RemoteLight> remote = std::nullopt) EXCLUDES(engine_mutex_);
  // After a change that a step which only tried made: the window redraws and the lights'
  // thread looks again (a step that waited does this itself).
  void after_change();

  // The loops through other programs broken since the last call (state/feedback_echoes.h).
  std::vector<BrokenLoop> take_broken_loops() EXCLUDES(engine_mutex_);

  // A controller message that Gridlume does not act on (a fader, a button, Shift), passed on
  // to the forward output, in order with the pad states; a control is told to the listeners
  // too. False when not applied.
  bool pass_on(std::span<const std::uint8_t> message,
               std::optional<ControlMessage> control = std::nullopt, LockWait wait = LockWait::Wait)
      EXCLUDES(engine_mutex_);

  // All 64 pad states again, for a program that came late: on the forward output (a peer
  // connected to it), or to the listeners with the active preset's name first (an OSC sync).
  // Only that audience hears them; the others miss nothing either way.
  enum class Audience { ForwardOutput, Listeners };
  void send_all_states(Audience audience, const std::optional<std::string>& preset_name)
      EXCLUDES(engine_mutex_);

  // The engine's parts that other parts of the program reach, each under the engine's lock.

  // The pads' actions (state/pad_actions.h).
  class Actions {
   public:
    // As the last preset applied brought them; a preset saved keeps them.
    std::vector<PadAction> list() const EXCLUDES(engine_.engine_mutex_);
    // The pads that have some, without copying them.
    PadMask pads() const EXCLUDES(engine_.engine_mutex_);
    // The actions of the pads in `cells` become `actions` (each naming one of them), as the
    // window edits and pastes them; the other pads' stay as they are.
    void replace_of_pads(std::span<const PadCell> cells, std::vector<PadAction> actions)
        EXCLUDES(engine_.engine_mutex_);
    // Where fired actions go from now on (none: nowhere); for the start-up.
    void set_queue(std::shared_ptr<ActionQueue> queue) EXCLUDES(engine_.engine_mutex_);
    // Fires `action` once, as if its pad had done what it waits for (the window's "Try").
    void try_action(const PadAction& action) EXCLUDES(engine_.engine_mutex_);
    // One short message of an action on the forward output ("Gridlume"); false when there is
    // none or it cannot send.
    bool send_midi(std::span<const std::uint8_t> message) EXCLUDES(engine_.engine_mutex_);
    void let_osc_presses_run_programs() EXCLUDES(engine_.engine_mutex_);
    // Whether a press over OSC left a program or keys unfired since the last call.
    bool take_withheld_osc_actions() EXCLUDES(engine_.engine_mutex_);

   private:
    friend class PadEngine;
    explicit Actions(PadEngine& engine) : engine_(engine) {}
    PadEngine& engine_;
  };

  // The round buttons' LEDs (their places, 0-15) as other programs set them (0 off, 1 on,
  // 2 blink): sent to the controller and kept, to be sent again after every connection, right
  // after the clear sequence. With preset buttons on, the scene buttons' LEDs are the
  // presets' and other programs cannot set them.
  class Buttons {
   public:
    // False when not applied.
    bool set_led(int button, std::uint8_t value, LockWait wait = LockWait::Wait)
        EXCLUDES(engine_.engine_mutex_);
    // The scene buttons show the presets from now on: `lit_scene` (0-7, or none) is lit.
    void use_preset_buttons() { engine_.preset_buttons_ = true; }
    bool preset_buttons() const { return engine_.preset_buttons_.load(); }
    void show_preset_scene(std::optional<int> lit_scene) EXCLUDES(engine_.engine_mutex_);

   private:
    friend class PadEngine;
    explicit Buttons(PadEngine& engine) : engine_(engine) {}
    PadEngine& engine_;
  };

  // Where the engine's LEDs and states go: the controller's link, the forward output and the
  // listeners.
  class Outputs {
   public:
    void refresh_leds() EXCLUDES(engine_.engine_mutex_);
    // Sends every LED again when some may have been lost since the last call: a send to the
    // controller failed, or its output reports lost messages. True when it did.
    bool repair_lost_leds() EXCLUDES(engine_.engine_mutex_);
    // Installs a link or removes the current one; the old link is closed after the engine
    // lock is released, so closing never waits for an input callback that waits for that
    // lock.
    void set_link(std::optional<DeviceLink> link) EXCLUDES(engine_.engine_mutex_);
    // Puts the controller back in its own mode (a Launchpad's Live mode), for a process that
    // ends without closing the link; its LEDs are not sent to any more.
    void give_back_controller() EXCLUDES(engine_.engine_mutex_);
    // Runs `action` with the installed link (or nullptr) while holding the engine lock.
    template <class Action>
    auto with_link(Action&& action) EXCLUDES(engine_.engine_mutex_) {
      MutexLock lock(engine_.engine_mutex_);
      return action(engine_.link_ ? &*engine_.link_ : nullptr);
    }
    // Whether a controller link is installed.
    bool connected() const { return engine_.connected_.load(); }
    // The model of the controller connected now, or of the last one (the APC mini mk2 before
    // any).
    const ControllerProfile& model() const { return *engine_.model_.load(); }
    // The pad mode the controller last reported (Session until it reports another, and again
    // with every new link). Back in Session mode, it is sent every LED again; a change is
    // announced as Notice::Connection.
    DeviceMode device_mode() const { return engine_.device_mode_.load(); }
    void set_device_mode(DeviceMode mode) EXCLUDES(engine_.engine_mutex_);
    // The MIDI output that pad states are forwarded to (or none), replaced like the link.
    void set_forward(std::unique_ptr<MidiOutput> output) EXCLUDES(engine_.engine_mutex_);
    // An output is installed, it can still send, and none of its sends has failed.
    bool forward_working() EXCLUDES(engine_.engine_mutex_);
    // Told of every change from now on; for the start-up, before other threads change the
    // grid.
    void add_listener(std::shared_ptr<PadStateListener> listener) EXCLUDES(engine_.engine_mutex_);

   private:
    friend class PadEngine;
    explicit Outputs(PadEngine& engine) : engine_(engine) {}
    PadEngine& engine_;
  };

  // The moving lights: the beat clock they follow and the frames that move them on the
  // controller (state/light_animator.h sends them).
  class Lights {
   public:
    // Sends the moving pads whose colour changed since it was last sent, together, and asks
    // the window to draw them; returns when the next one changes, or none while nothing
    // moves.
    std::optional<SteadyTime> send_frame(SteadyTime now) EXCLUDES(engine_.engine_mutex_);
    BeatClock clock() const EXCLUDES(engine_.engine_mutex_);
    // A tempo set from afar (OSC), MIN_BPM-MAX_BPM; the beat goes on from where it is.
    void set_tempo(double bpm) EXCLUDES(engine_.engine_mutex_);
    // MIDI clock's beat; false when not applied.
    bool follow_clock(const ClockBeat& beat, LockWait wait = LockWait::Wait)
        EXCLUDES(engine_.engine_mutex_);
    // MIDI clock ticked at `at`, or stopped: while it ticks (the last tick under 2 s ago),
    // clock_tempo is the tempo it drives.
    void clock_ticked(SteadyTime at) { engine_.last_tick_.store(at.time_since_epoch().count()); }
    void clock_stopped() { engine_.last_tick_.store(0); }
    std::optional<double> clock_tempo(SteadyTime now) const;
    // The beat clock's tempo now, without the lock.
    double bpm() const { return engine_.bpm_.load(); }
    // Until a change may have made lights move, or until `deadline` (none: no deadline).
    void wait_for_change(std::optional<SteadyTime> deadline) { engine_.light_wake_.wait(deadline); }
    void wake() { engine_.light_wake_.poke(); }

   private:
    friend class PadEngine;
    explicit Lights(PadEngine& engine) : engine_(engine) {}
    PadEngine& engine_;
  };

  Actions& actions() { return actions_view_; }
  const Actions& actions() const { return actions_view_; }
  Buttons& buttons() { return buttons_view_; }
  const Buttons& buttons() const { return buttons_view_; }
  Outputs& outputs() { return outputs_view_; }
  const Outputs& outputs() const { return outputs_view_; }
  Lights& lights() { return lights_view_; }
  const Lights& lights() const { return lights_view_; }

 private:
  // One grid change as it goes out: its LED entries, the lit states it changed and, for a
  // preset applied, the preset's name. A press's states are awaited back as echoes.
  struct GridChange {
    LedEntries entries;
    PadStates states;
    std::optional<std::string> applied_preset;
    bool press = false;
  };
  template <class Change>
  void update_grid(Change&& change) EXCLUDES(engine_mutex_);
  // Runs an input's step under the engine lock as `wait` says: nullopt when only tried and
  // the lock was taken.
  template <class Run>
  std::optional<std::invoke_result_t<Run&>> under_lock(LockWait wait, Run&& run)
      EXCLUDES(engine_mutex_);
  // A step's change applied: one that waited asks for its redraw.
  Step finish_step(LockWait wait, std::optional<bool> changed);
  // Applies `change` (a function of the grid giving the cells to show) and sends what it
  // changed.
  template <class Change>
  bool change_and_send(Change&& change, bool press = false, PadStates* changed = nullptr)
      REQUIRES(engine_mutex_);
  // A press or release applied and sent, its actions fired; whether it changed anything.
  bool press_and_send(int row, int col, bool pressed, PressSource source = PressSource::Controller)
      REQUIRES(engine_mutex_);
  // Feedback's lit state applied and sent, unless it is the source's echo; whether it changed
  // anything.
  bool apply_feedback(int row, int col, bool lit, FeedbackSource source,
                      const std::optional<RemoteLight>& remote) REQUIRES(engine_mutex_);
  // A Remote pad's press goes out as its state without changing the grid.
  bool remote_press(int row, int col, bool pressed, PressSource source) REQUIRES(engine_mutex_);
  // Where the beat is now, for what is sent now.
  LightTime light_time() const REQUIRES(engine_mutex_);
  // Buttons::set_led's step (the analysis follows the lock through the engine's own lambdas).
  bool button_led_step(int button, std::uint8_t value, LockWait wait) EXCLUDES(engine_mutex_);
  bool clock_step(const ClockBeat& beat, LockWait wait) EXCLUDES(engine_mutex_);
  void send_button_led(int button, std::uint8_t value) REQUIRES(engine_mutex_);
  void light_button(int index, std::uint8_t value) REQUIRES(engine_mutex_);
  // The button LEDs other programs set, again (only the lit ones, or the dark ones too).
  void send_kept_buttons(bool dark_too) REQUIRES(engine_mutex_);
  // The LEDs to the controller (a failed send is remembered for the watcher, which finds a
  // vanished device or sends the LEDs again), then the lit states to the forward output and
  // the listeners.
  void send(const GridChange& change) REQUIRES(engine_mutex_);
  void send_all_leds() REQUIRES(engine_mutex_);
  // The states to the forward output. Each comes back as many times as the output loops
  // back into Gridlume, and is awaited that often; without such a loop, only a press's states
  // are awaited once, from a peer that may echo what it hears (awaiting every state would
  // hold back a peer that drives pads through feedback).
  void send_to_forward(const PadStates& states, bool press) REQUIRES(engine_mutex_);
  void send_to_listeners(const PadStateChange& change) REQUIRES(engine_mutex_);
  void forward(std::span<const std::uint8_t> message) REQUIRES(engine_mutex_);
  void pass_on_under_lock(std::span<const std::uint8_t> message,
                          const std::optional<ControlMessage>& control) REQUIRES(engine_mutex_);

  Notices& notices_;
  std::atomic<bool> connected_{false};
  std::atomic<const ControllerProfile*> model_{&apc_mini_mk2_profile()};
  std::atomic<DeviceMode> device_mode_{DeviceMode::Session};
  std::atomic<bool> preset_buttons_{false};
  mutable Mutex engine_mutex_;
  PadGrid grid_ GUARDED_BY(engine_mutex_);
  PadActions actions_ GUARDED_BY(engine_mutex_);
  std::optional<DeviceLink> link_ GUARDED_BY(engine_mutex_);
  std::unique_ptr<MidiOutput> forward_ GUARDED_BY(engine_mutex_);
  bool forward_failed_ GUARDED_BY(engine_mutex_) = false;
  bool led_send_failed_ GUARDED_BY(engine_mutex_) = false;
  bool given_back_ GUARDED_BY(engine_mutex_) = false;  // the link's controller, until a new link
  std::vector<std::shared_ptr<PadStateListener>> listeners_ GUARDED_BY(engine_mutex_);
  std::array<std::uint8_t, BUTTON_LED_COUNT> button_leds_ GUARDED_BY(engine_mutex_){};
  BeatClock clock_ GUARDED_BY(engine_mutex_){std::chrono::steady_clock::now()};
  // The colours last sent to the controller, which a frame sends only the changes of.
  std::array<std::array<PadColor, GRID_SIZE>, GRID_SIZE> sent_colors_ GUARDED_BY(engine_mutex_){};
  std::atomic<SteadyTime::rep> last_tick_{0};
  std::atomic<double> bpm_{DEFAULT_BPM};  // clock_'s
  LightWake light_wake_;
  // The forward output's states come back as MIDI feedback, the listeners' as OSC.
  FeedbackEchoes echoes_ GUARDED_BY(engine_mutex_);
  Actions actions_view_{*this};
  Buttons buttons_view_{*this};
  Outputs outputs_view_{*this};
  Lights lights_view_{*this};
};

}  // namespace gridlume
