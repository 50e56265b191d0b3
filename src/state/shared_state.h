// The one object through which the window, the tray, the watcher and the MIDI input callback
// reach the pad engine, the presets and the notices. Each is a class of its own with its own
// locks: the pad engine (state/pad_engine.h: the live grid, the link, the forward output, the
// listeners and the button LEDs, under one lock, where the press path ends), the preset store
// (state/preset_store.h) and the notices with the repaint handle (state/notices.h). What spans
// them is here: applying a preset, the scene buttons showing the active preset, a sync with
// the active preset's name. No operation holds two locks at once. Which lock guards what is
// written in the code, where Clang's thread-safety analysis checks it (GUARDED_BY, REQUIRES,
// EXCLUDES). A failure while a lock is held ends the process instead of leaving a
// half-changed field behind (MutexLock).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "state/notices.h"
#include "state/pad_engine.h"
#include "state/preset_store.h"

namespace gridlume {

// What a run starts with: the stored presets and, if the last applied one still exists, its
// grid and name.
struct InitialState {
  std::vector<Preset> presets;
  std::optional<std::string> active_preset;
  PadGrid grid;
  bool presets_file_unreadable = false;  // kept aside before the first save replaces it
  std::vector<PadAction> actions = {};   // the active preset's
};

// The last preset's name selects the first preset with exactly that name, else the default
// grid with no active preset.
InitialState restore_initial_state(std::vector<Preset> presets,
                                   const std::optional<std::string>& last_preset_name);

class SharedState {
 public:
  explicit SharedState(InitialState initial);
  // Closes the feedback input first, then the engine's forward output and link: what they
  // call back uses this state until then.
  ~SharedState();
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Loads the preset files and restores the last applied preset.
  static std::shared_ptr<SharedState> create();

  PadEngine& engine() { return engine_; }
  const PadEngine& engine() const { return engine_; }

  // All 64 pad states again for a program that came late (see PadEngine::send_all_states),
  // the listeners' with the active preset's name first.
  void send_all_states(PadEngine::Audience audience);
  // A program connected to the forward output: it is owed the present, which the watcher
  // sends (the MIDI service's thread that tells of the connection must not wait for the
  // engine). Sent in order with every other change, by whoever takes it.
  void owe_present() { present_owed_.store(true); }
  void send_owed_present();

  // Shift + scene button k applies the k-th preset, and the scene buttons' LEDs show which of
  // the first eight presets is active. Set once at start-up, before other threads run.
  void use_preset_buttons();

  // The input other programs' feedback arrives on (or none), replaced like the link and, like
  // it, closed before the state goes (its handler uses the state).
  void set_feedback(std::unique_ptr<MidiInput> input) EXCLUDES(feedback_mutex_);
  bool feedback_working() EXCLUDES(feedback_mutex_);

  std::vector<Preset> preset_list() const { return presets_.list(); }
  std::optional<std::string> active_preset() const { return presets_.active(); }
  void set_active_preset(std::optional<std::string> name);

  // Saving under an existing name replaces that preset and moves it to the end. The preset
  // file is rewritten under the presets lock; on failure the list keeps the change. With
  // `becomes_active`, a preset that was saved becomes the active and the last preset.
  Status save_preset(Preset preset, bool becomes_active = false);
  // Removes every preset of that name; clears the active name if it still is this one.
  Status delete_preset(const std::string& name);
  // Replaces the live grid (all unlit), repaints every LED and records the last preset.
  void apply_preset(const Preset& preset);

  // While no controller is connected, why, as the window and the tray tell it ("no MIDI
  // service: …"); empty when not known. A change is announced as Notice::Connection.
  std::string waiting_reason() const EXCLUDES(waiting_reason_mutex_);
  void set_waiting_reason(std::string reason) EXCLUDES(waiting_reason_mutex_);

  // A pad's action failed: `line` says so, for the window's status line
  // (Notice::ActionFailed).
  void report_action_failure(std::string line) EXCLUDES(action_failure_mutex_);
  std::string last_action_failure() const EXCLUDES(action_failure_mutex_);

  // Counts the notice, then asks for a repaint; a change of the presets or the active one
  // shows on the scene buttons first when they are the presets'.
  void announce(Notice notice);
  std::uint64_t announced(Notice notice) const { return notices_.announced(notice); }
  void set_repaint_handle(std::shared_ptr<RepaintHandle> handle) {
    notices_.set_repaint_handle(std::move(handle));
  }
  void request_repaint() { notices_.request_repaint(); }
  void request_redraw() { notices_.request_redraw(); }

 private:
  // The scene buttons' LEDs as the active preset's place among the first eight.
  void show_preset_buttons();
  // The active preset's name, which is also kept as the last preset for the next start.
  void remember_active(const std::string& name);

  Notices notices_;
  PresetStore presets_;
  mutable Mutex waiting_reason_mutex_;
  std::string waiting_reason_ GUARDED_BY(waiting_reason_mutex_);
  mutable Mutex action_failure_mutex_;
  std::string action_failure_ GUARDED_BY(action_failure_mutex_);
  PadEngine engine_;  // after what its actions report to, so it goes first
  std::atomic<bool> present_owed_{false};
  Mutex feedback_mutex_;
  std::unique_ptr<MidiInput> feedback_ GUARDED_BY(feedback_mutex_);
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
