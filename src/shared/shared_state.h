// The one object through which the window, the tray, the watcher and the MIDI input callback
// see and change the live pad grid, the device link and the preset fields.
//
// Each replaceable field has its own lock and no operation holds two locks at once. Every
// MIDI message on an installed link is sent under the link lock, so messages never
// interleave. Locked regions run through `locked`, which is noexcept: a failure while a lock
// is held ends the process instead of leaving a half-changed field behind.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "device/device_link.h"
#include "grid/led_messages.h"
#include "grid/pad_grid.h"
#include "presets/preset.h"
#include "shared/pad_state_listener.h"
#include "shared/repaint_handle.h"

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

class SharedState {
 public:
  explicit SharedState(InitialState initial);
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  // Loads the preset files and restores the last applied preset.
  static std::shared_ptr<SharedState> create();

  PadGrid grid_snapshot() const;

  // Grid changes: each sends the LEDs of the cells it lists, then requests a repaint.
  void set_colors(std::span<const PadCell> cells, PadColor color);
  void set_modes(std::span<const PadCell> cells, PadMode mode);
  void set_pads(std::span<const std::pair<PadCell, Pad>> pads);
  // A press or release on the controller; sends only the pads whose lit state changed.
  void pad_event(int row, int col, bool pressed);

  // One grid change as it goes out: its LED entries and the lit states it changed, with the
  // change's number (changes are numbered under the grid lock in the order they are made).
  struct GridChange {
    std::uint64_t change = 0;
    std::vector<LedEntry> entries;
    std::vector<PadState> states;
    std::optional<std::string> applied_preset;
  };

  // pad_event for the MIDI service's own thread, which must never wait. Not applied (nothing
  // changed) when the grid lock is taken. When applied, the change goes out at once if the
  // link lock is free, else it is left in `unsent`; finish_pad_event sends that and requests
  // the repaint, on a thread that may wait.
  struct ImmediatePadEvent {
    bool applied = false;
    bool changed = false;
    std::optional<GridChange> unsent;
  };
  ImmediatePadEvent try_pad_event(int row, int col, bool pressed);
  void finish_pad_event(const ImmediatePadEvent& event);

  void refresh_leds();
  // Sends every LED again when some may have been lost since the last call: a send to the
  // controller failed, or its output reports lost messages. True when it did.
  bool repair_lost_leds();
  // Installs a link or removes the current one; the old link is closed after the link lock
  // is released, so closing never waits for an input callback that waits for that lock.
  void set_link(std::optional<DeviceLink> link);
  // The MIDI output that pad states are forwarded to (or none), replaced like the link.
  void set_forward(std::unique_ptr<MidiOutput> output);
  // An output is installed, it can still send, and none of its sends has failed.
  bool forward_working();
  // Told of every change from now on; for the start-up, before other threads change the grid.
  void add_listener(std::shared_ptr<PadStateListener> listener);
  // Runs `action` with the installed link (or nullptr) while holding the link lock.
  template <class Action>
  auto with_link(Action&& action) {
    return locked(link_mutex_, [&] { return action(link_ ? &*link_ : nullptr); });
  }

  void set_repaint_handle(std::shared_ptr<RepaintHandle> handle);
  void request_repaint();

  std::vector<Preset> preset_list() const;
  std::optional<std::string> active_preset() const;
  void set_active_preset(std::optional<std::string> name);

  // Saving under an existing name replaces that preset and moves it to the end. The preset
  // file is rewritten under the presets lock; on failure the list keeps the change.
  Status save_preset(Preset preset);
  // Removes every preset of that name; clears the active name if it still is this one.
  Status delete_preset(const std::string& name);
  // Replaces the live grid (all unlit), repaints every LED and records the last preset.
  void apply_preset(const Preset& preset);

  std::atomic<bool> connected{false};
  std::atomic<bool> tray_dirty{false};
  std::atomic<std::uint64_t> generation{0};
  // Grows whenever the preset list or the active name changes (after the change), so a
  // reader can keep its copy until then.
  std::atomic<std::uint64_t> presets_version{0};

 private:
  template <class Mutex, class Action>
  static auto locked(Mutex& mutex, Action&& action) noexcept {
    std::lock_guard lock(mutex);
    return action();
  }

  template <class Mutex, class Action>
  static bool try_locked(Mutex& mutex, Action&& action) noexcept {
    std::unique_lock lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    action();
    return true;
  }

  template <class Change>
  void update_grid(Change&& change);
  Status write_presets();
  void send_numbered(const GridChange& change);
  void send_newest(const GridChange& change);
  void publish(const GridChange& change);

  mutable std::mutex presets_mutex_;
  std::vector<Preset> presets_;
  bool presets_file_unreadable_;
  mutable std::mutex active_preset_mutex_;
  std::optional<std::string> active_preset_;
  std::mutex link_mutex_;
  std::optional<DeviceLink> link_;
  std::unique_ptr<MidiOutput> forward_;                       // link lock
  bool forward_failed_ = false;                               // link lock
  bool led_send_failed_ = false;                              // link lock
  std::vector<std::shared_ptr<PadStateListener>> listeners_;  // link lock
  std::mutex repaint_mutex_;
  std::shared_ptr<RepaintHandle> repaint_handle_;
  mutable std::mutex grid_mutex_;
  PadGrid grid_;
  std::uint64_t changes_ = 0;  // grid lock: the number of the last change
  // Link lock: per pad note, the number of the change whose state was sent last. Two threads
  // may send in the opposite order to their changes; an older state is then never sent.
  std::array<std::uint64_t, PAD_COUNT> sent_changes_{};
  // Link lock: the same for the lit states published, per pad position.
  std::array<std::uint64_t, PAD_COUNT> published_changes_{};
};

// Applies the first preset named exactly `name` as a choice in the tray menu does (LEDs,
// last preset, and the window's status line through `generation`). False when there is none.
bool apply_named_preset(SharedState& state, const std::string& name);

}  // namespace gridlume
