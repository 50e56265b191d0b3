// The one object through which the window, the tray, the watcher and the MIDI input callback
// see and change the live pad grid, the device link and the preset fields.
//
// The pad engine is one lock: the live grid, the link, the forward output, the listeners and
// the button LEDs. A change of the grid, its LEDs and what other programs are told of it all
// happen under it, so they go out in the order the changes were made, and every MIDI message
// on a link is sent under it and never interleaves. The preset list, the active preset, the
// waiting reason, the feedback input and the repaint handle each have a lock of their own, and
// no operation holds two locks at once. Which lock guards what is written in the code, where
// Clang's thread-safety analysis checks it (GUARDED_BY, REQUIRES, EXCLUDES). A failure while a
// lock is held ends the process instead of leaving a half-changed field behind (MutexLock).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "device/controller_profile.h"
#include "device/device_link.h"
#include "device/gridlume_port.h"
#include "grid/pad_grid.h"
#include "presets/preset.h"
#include "state/pad_state_listener.h"
#include "state/repaint_handle.h"

namespace gridlume {

// What a run starts with: the stored presets and, if the last applied one still exists, its
// grid and name.
struct InitialState {
  std::vector<Preset> presets;
  std::optional<std::string> active_preset;
  PadGrid grid;
  bool presets_file_unreadable = false;  // kept aside before the first save replaces it
};

// The last preset's name selects the first preset with exactly that name, else the default
// grid with no active preset.
InitialState restore_initial_state(std::vector<Preset> presets,
                                   const std::optional<std::string>& last_preset_name);

// What the state announces to the window and the tray. Each kind is a count that grows with
// every such change, after the change; a reader (NoticeReader) remembers the counts it has
// acted on and, woken by the repaint that every notice asks for, acts on what grew.
enum class Notice {
  Connection,     // the controller was connected or lost
  PresetList,     // the list of presets changed (it keeps a change even when the file failed)
  PresetsSaved,   // a change of the list reached the preset file (the tray's menu shows these)
  ActivePreset,   // the active preset's name changed
  PresetApplied,  // a preset was applied from outside the window: the window says so
  ShowWindow,     // the window was asked to come to the front (tray, a later start)
};
constexpr std::size_t NOTICE_KINDS = 6;

class SharedState {
 public:
  explicit SharedState(InitialState initial);
  // Closes the feedback input, the forward output and the link first: what they call back
  // uses this state until then.
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Loads the preset files and restores the last applied preset.
  static std::shared_ptr<SharedState> create();

  PadGrid grid_snapshot() const EXCLUDES(engine_mutex_);

  // Grid changes: each sends the LEDs of the cells it lists, then requests a repaint.
  void set_colors(std::span<const PadCell> cells, PadColor color) EXCLUDES(engine_mutex_);
  void set_modes(std::span<const PadCell> cells, PadMode mode) EXCLUDES(engine_mutex_);
  void set_pads(std::span<const std::pair<PadCell, Pad>> pads) EXCLUDES(engine_mutex_);
  // A press or release on the controller; sends only the pads whose lit state changed.
  void pad_event(int row, int col, bool pressed) EXCLUDES(engine_mutex_);
  // Another program's feedback, from `source`: the pad's lit state as a press would leave it
  // (see set_lit in grid/pad_grid.h). Nothing is sent or published when nothing changed. A
  // state equal to one a press changed, which this source was told and has not echoed yet, is
  // taken for that echo and changes nothing: a peer that echoes what it hears, or a port
  // connected back to Gridlume, settles however many presses were on their way.
  enum class FeedbackSource { Midi, Osc };
  void set_lit(int row, int col, bool lit, FeedbackSource source) EXCLUDES(engine_mutex_);

  // pad_event and set_lit for the MIDI service's own thread, which must never wait: not
  // applied when the engine lock is taken (the caller then hands the message to a thread that
  // may wait). When applied, the LEDs and states went out; a change still needs a redraw.
  struct ImmediateChange {
    bool applied = false;
    bool changed = false;
  };
  ImmediateChange try_pad_event(int row, int col, bool pressed) EXCLUDES(engine_mutex_);
  ImmediateChange try_set_lit(int row, int col, bool lit) EXCLUDES(engine_mutex_);

  // A controller message that Gridlume does not act on (a fader, a button, Shift), passed on
  // to the forward output, in order with the pad states; a control is told to the listeners
  // too.
  void pass_on(std::span<const std::uint8_t> message,
               std::optional<ControlMessage> control = std::nullopt) EXCLUDES(engine_mutex_);
  // pass_on for the MIDI service's own thread: false, with nothing sent, when the engine lock
  // is taken.
  bool try_pass_on(std::span<const std::uint8_t> message,
                   std::optional<ControlMessage> control = std::nullopt) EXCLUDES(engine_mutex_);

  // A round button's LED (its place, 0-15) as another program sets it (0 off, 1 on, 2 blink):
  // sent to the
  // controller and kept, to be sent again after every connection, right after the clear
  // sequence. The try form gives up when the engine lock is taken. With preset buttons on, the
  // scene buttons' LEDs are the presets' and other programs cannot set them.
  void set_button_led(int button, std::uint8_t value) EXCLUDES(engine_mutex_);
  bool try_set_button_led(int button, std::uint8_t value) EXCLUDES(engine_mutex_);

  // All 64 pad states again, for a program that came late: on the forward output (a peer
  // connected to it), or to the listeners with the active preset's name first (an OSC sync).
  // Only that audience hears them; the others miss nothing either way.
  enum class Audience { ForwardOutput, Listeners };
  void send_all_states(Audience audience) EXCLUDES(engine_mutex_, active_preset_mutex_);

  // Shift + scene button k applies the k-th preset, and the scene buttons' LEDs show which of
  // the first eight presets is active. Set once at start-up, before other threads run.
  void use_preset_buttons() EXCLUDES(presets_mutex_, active_preset_mutex_, engine_mutex_);
  bool preset_buttons() const { return preset_buttons_.load(); }

  void refresh_leds() EXCLUDES(engine_mutex_);
  // Sends every LED again when some may have been lost since the last call: a send to the
  // controller failed, or its output reports lost messages. True when it did.
  bool repair_lost_leds() EXCLUDES(engine_mutex_);
  // Installs a link or removes the current one; the old link is closed after the engine lock
  // is released, so closing never waits for an input callback that waits for that lock.
  void set_link(std::optional<DeviceLink> link) EXCLUDES(engine_mutex_);
  // Puts the controller back in its own mode (a Launchpad's Live mode), for a process that
  // ends without closing the link.
  void give_back_controller() EXCLUDES(engine_mutex_);
  // The MIDI output that pad states are forwarded to (or none), replaced like the link.
  void set_forward(std::unique_ptr<MidiOutput> output) EXCLUDES(engine_mutex_);
  // An output is installed, it can still send, and none of its sends has failed.
  bool forward_working() EXCLUDES(engine_mutex_);
  // The input other programs' feedback arrives on (or none), replaced like the link and, like
  // it, closed before the state goes (its handler uses the state).
  void set_feedback(std::unique_ptr<MidiInput> input) EXCLUDES(feedback_mutex_);
  bool feedback_working() EXCLUDES(feedback_mutex_);
  // Told of every change from now on; for the start-up, before other threads change the grid.
  void add_listener(std::shared_ptr<PadStateListener> listener) EXCLUDES(engine_mutex_);
  // Runs `action` with the installed link (or nullptr) while holding the engine lock.
  template <class Action>
  auto with_link(Action&& action) EXCLUDES(engine_mutex_) {
    MutexLock lock(engine_mutex_);
    return action(link_ ? &*link_ : nullptr);
  }

  void set_repaint_handle(std::shared_ptr<RepaintHandle> handle) EXCLUDES(repaint_mutex_);
  void request_repaint() EXCLUDES(repaint_mutex_);
  void request_redraw() EXCLUDES(repaint_mutex_);

  std::vector<Preset> preset_list() const EXCLUDES(presets_mutex_);
  std::optional<std::string> active_preset() const EXCLUDES(active_preset_mutex_);
  void set_active_preset(std::optional<std::string> name) EXCLUDES(active_preset_mutex_);

  // Saving under an existing name replaces that preset and moves it to the end. The preset
  // file is rewritten under the presets lock; on failure the list keeps the change. With
  // `becomes_active`, a preset that was saved becomes the active and the last preset.
  Status save_preset(Preset preset, bool becomes_active = false)
      EXCLUDES(presets_mutex_, active_preset_mutex_);
  // Removes every preset of that name; clears the active name if it still is this one.
  Status delete_preset(const std::string& name) EXCLUDES(presets_mutex_, active_preset_mutex_);
  // Replaces the live grid (all unlit), repaints every LED and records the last preset.
  void apply_preset(const Preset& preset) EXCLUDES(engine_mutex_);

  // Whether a controller link is installed.
  bool connected() const { return connected_.load(); }
  // The model of the controller connected now, or of the last one (the APC mini mk2 before
  // any).
  const ControllerProfile& model() const { return *model_.load(); }
  // The pad mode the controller last reported (Session until it reports another, and again
  // with every new link). Back in Session mode, it is sent every LED again; a change is
  // announced as Notice::Connection.
  DeviceMode device_mode() const { return device_mode_.load(); }
  void set_device_mode(DeviceMode mode) EXCLUDES(engine_mutex_, repaint_mutex_);
  // While no controller is connected, why, as the window and the tray tell it ("no MIDI
  // service: …"); empty when not known. A change is announced as Notice::Connection.
  std::string waiting_reason() const EXCLUDES(waiting_reason_mutex_);
  void set_waiting_reason(std::string reason) EXCLUDES(waiting_reason_mutex_);
  // Counts the notice, then asks for a repaint.
  void announce(Notice notice)
      EXCLUDES(repaint_mutex_, presets_mutex_, active_preset_mutex_, engine_mutex_);
  std::uint64_t announced(Notice notice) const {
    return notices_[static_cast<std::size_t>(notice)].load();
  }

 private:
  // One grid change as it goes out: its LED entries, the lit states it changed and, for a
  // preset applied, the preset's name. A press's states are awaited back as echoes.
  struct GridChange {
    LedEntries entries;
    PadStates states;
    std::optional<std::string> applied_preset;
    bool press = false;
  };
  // How many of the states a press changed one feedback source was told and has not echoed
  // yet, per pad and state, and when the last was told. Feedback equal to such a state is
  // its echo, maybe overtaken by a newer state on the way, and changes nothing: a loop back to
  // Gridlume settles after a double tap. Only presses are awaited: a peer that drives pads
  // through feedback, and one that never echoes, are not held back by their own states, and
  // counts nobody echoed are forgotten after ECHO_WINDOW.
  struct AwaitedEchoes {
    std::array<std::uint8_t, 2> count{};
    std::chrono::steady_clock::time_point told{};
  };
  using EchoRecord = std::array<AwaitedEchoes, PAD_COUNT>;
  static constexpr std::chrono::seconds ECHO_WINDOW{1};

  template <class Change>
  void update_grid(Change&& change, bool press = false) EXCLUDES(engine_mutex_);
  // Applies `change` (a function of the grid giving the cells to show) and sends what it
  // changed.
  template <class Change>
  bool change_and_send(Change&& change, bool press = false) REQUIRES(engine_mutex_);
  // Feedback's lit state applied and sent, unless it is the source's echo; whether it changed
  // anything.
  bool apply_feedback(int row, int col, bool lit, FeedbackSource source) REQUIRES(engine_mutex_);
  // Whether feedback's lit state is the source's echo of a press's state; counts it.
  bool is_echo(int row, int col, bool lit, FeedbackSource source) REQUIRES(engine_mutex_);
  void send_button_led(int button, std::uint8_t value) REQUIRES(engine_mutex_);
  void light_button(int index, std::uint8_t value) REQUIRES(engine_mutex_);
  // The scene buttons' LEDs as the active preset's place among the first eight.
  void show_preset_buttons() EXCLUDES(presets_mutex_, active_preset_mutex_, engine_mutex_);
  Status write_presets() REQUIRES(presets_mutex_);
  // The active preset's name, which is also kept as the last preset for the next start.
  void remember_active(const std::string& name) EXCLUDES(active_preset_mutex_);
  // The LEDs to the controller (a failed send is remembered for the watcher, which finds a
  // vanished device or sends the LEDs again), then the lit states to the forward output and
  // the listeners.
  void send(const GridChange& change) REQUIRES(engine_mutex_);
  void send_all_leds() REQUIRES(engine_mutex_);
  void send_to_forward(const PadStates& states) REQUIRES(engine_mutex_);
  // Counts a press's states as told to a feedback source that may echo them.
  static void await_echoes(EchoRecord& record, const PadStates& states);
  void send_to_listeners(const PadStateChange& change) REQUIRES(engine_mutex_);
  void forward(std::span<const std::uint8_t> message) REQUIRES(engine_mutex_);
  void pass_on_under_lock(std::span<const std::uint8_t> message,
                          const std::optional<ControlMessage>& control) REQUIRES(engine_mutex_);

  std::atomic<bool> connected_{false};
  std::atomic<const ControllerProfile*> model_{&apc_mini_mk2_profile()};
  std::atomic<DeviceMode> device_mode_{DeviceMode::Session};
  std::atomic<bool> preset_buttons_{false};
  std::array<std::atomic<std::uint64_t>, NOTICE_KINDS> notices_{};
  mutable Mutex presets_mutex_;
  std::vector<Preset> presets_ GUARDED_BY(presets_mutex_);
  bool presets_file_unreadable_ GUARDED_BY(presets_mutex_);
  mutable Mutex active_preset_mutex_;
  std::optional<std::string> active_preset_ GUARDED_BY(active_preset_mutex_);
  mutable Mutex waiting_reason_mutex_;
  std::string waiting_reason_ GUARDED_BY(waiting_reason_mutex_);
  Mutex feedback_mutex_;
  std::unique_ptr<MidiInput> feedback_ GUARDED_BY(feedback_mutex_);
  Mutex repaint_mutex_;
  std::shared_ptr<RepaintHandle> repaint_handle_ GUARDED_BY(repaint_mutex_);
  // The pad engine.
  mutable Mutex engine_mutex_;
  PadGrid grid_ GUARDED_BY(engine_mutex_);
  std::optional<DeviceLink> link_ GUARDED_BY(engine_mutex_);
  std::unique_ptr<MidiOutput> forward_ GUARDED_BY(engine_mutex_);
  bool forward_failed_ GUARDED_BY(engine_mutex_) = false;
  bool led_send_failed_ GUARDED_BY(engine_mutex_) = false;
  std::vector<std::shared_ptr<PadStateListener>> listeners_ GUARDED_BY(engine_mutex_);
  std::array<std::uint8_t, BUTTON_LED_COUNT> button_leds_ GUARDED_BY(engine_mutex_){};
  EchoRecord awaited_from_forward_ GUARDED_BY(engine_mutex_){};    // as MIDI feedback
  EchoRecord awaited_from_listeners_ GUARDED_BY(engine_mutex_){};  // as OSC feedback
};

// What the window's header and the tray add to "connected" or "disconnected": the pad mode the
// controller is in when it is not Session ("in Drum mode"), or why no controller is connected.
std::string connection_detail(const SharedState& state);

// Applies the first preset named exactly `name` as a choice in the tray menu does (LEDs,
// last preset, and the window's status line through Notice::PresetApplied). False when
// there is none.
bool apply_named_preset(SharedState& state, const std::string& name);
// The same for the preset at `place` in the list (from 0). False when there is none.
bool apply_preset_at(SharedState& state, std::size_t place);

// The notices one reader has acted on.
class NoticeReader {
 public:
  // Has seen nothing: everything announced so far is new to it.
  NoticeReader() = default;
  // Has seen everything announced so far.
  explicit NoticeReader(const SharedState& state);
  // True when `notice` was announced since this reader last took it (or was made).
  bool take(const SharedState& state, Notice notice);
  // Takes `notice` as not seen yet: the next take is true if it was ever announced.
  void forget(Notice notice) { seen_[static_cast<std::size_t>(notice)] = 0; }

 private:
  std::array<std::uint64_t, NOTICE_KINDS> seen_{};
};

}  // namespace gridlume
