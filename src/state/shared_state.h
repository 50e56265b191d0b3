// The one object through which the window, the tray, the watcher and the MIDI input callback
// reach the pad engine, the presets and the notices. Each is a class of its own with its own
// locks: the pad engine (state/pad_engine.h: the live grid, the link, the forward output, the
// listeners and the button LEDs, under one lock, where the press path ends), the preset store
// (state/preset_store.h) and the notices with the repaint handle (state/notices.h). What spans
// them is here: applying a preset, the scene buttons showing the active preset, a sync with
// the active preset's name. The window, OSC and the tray are handed it as the narrow
// interfaces of their own that it implements (state/window_access.h, state/osc_access.h,
// state/tray_access.h); the watcher, the inputs' routers and the start-up reach the engine
// itself. No operation holds two locks at once. Which lock guards what is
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
#include "state/controller_status.h"
#include "state/notices.h"
#include "state/osc_access.h"
#include "state/pad_engine.h"
#include "state/preset_operations.h"
#include "state/preset_store.h"
#include "state/tray_access.h"
#include "state/window_access.h"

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

class SharedState final : public WindowAccess, public OscAccess, public TrayAccess {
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

  // The presets: listed, saved, removed, applied (state/preset_operations.h).
  PresetOperations& presets() override { return presets_view_; }
  const PresetOperations& presets() const override { return presets_view_; }

  // Counts the notice, then asks for a repaint; a change of the presets or the active one
  // shows on the scene buttons first when they are the presets'.
  void announce(Notice notice) override;
  // The notices' counts, the repaint handle and the status lines (state/notices.h).
  Notices& notices() { return notices_; }
  const Notices& notices() const override { return notices_; }

  // Connected or not, the model, and the pad mode it is in when not Session or why none is
  // connected.
  ControllerStatus controller_status() const override;

 private:
  // The window's, OSC's and the tray's steps: each its interface's, on the engine and the
  // presets.
  PadGrid grid_snapshot() const override { return engine_.grid_snapshot(); }
  void set_colors(std::span<const PadCell> cells, PadColor color) override {
    engine_.set_colors(cells, color);
  }
  void set_modes(std::span<const PadCell> cells, PadMode mode) override {
    engine_.set_modes(cells, mode);
  }
  void set_pads(std::span<const std::pair<PadCell, Pad>> pads) override { engine_.set_pads(pads); }
  void set_lights(std::span<const PadCell> cells, PadLight light) override {
    engine_.set_lights(cells, light);
  }
  BeatClock beat_clock() const override { return engine_.lights().clock(); }
  std::optional<double> clock_tempo() const override {
    return engine_.lights().clock_tempo(std::chrono::steady_clock::now());
  }
  std::vector<PadAction> pad_actions() const override { return engine_.actions().list(); }
  PadMask pads_with_actions() const override { return engine_.actions().pads(); }
  void replace_pad_actions(std::span<const PadCell> cells,
                           std::vector<PadAction> actions) override {
    engine_.actions().replace_of_pads(cells, std::move(actions));
  }
  void try_action(const PadAction& action) override { engine_.actions().try_action(action); }
  bool osc_press(int row, int col, bool pressed) override;
  void osc_feedback(int row, int col, bool lit) override {
    engine_.set_lit(row, col, lit, FeedbackSource::Osc);
  }
  void set_pad_color(PadCell cell, PadColor color) override {
    engine_.set_shown_color(cell, color);
  }
  void set_button_led(int button, std::uint8_t value) override {
    engine_.buttons().set_led(button, value);
  }
  bool apply_preset(const std::string& name) override;
  void sync_listeners() override { send_all_states(PadEngine::Audience::Listeners); }
  void set_tempo(double bpm) override { engine_.lights().set_tempo(bpm); }

  // The scene buttons' LEDs as the active preset's place among the first eight.
  void show_preset_buttons();
  friend class PresetOperations;

  Notices notices_;
  PresetStore presets_;
  PadEngine engine_;  // after what its actions report to, so it goes first
  std::atomic<bool> present_owed_{false};
  Mutex feedback_mutex_;
  std::unique_ptr<MidiInput> feedback_ GUARDED_BY(feedback_mutex_);
  PresetOperations presets_view_{*this};
};

}  // namespace gridlume
