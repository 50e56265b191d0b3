// What the window, the tray, the scene buttons, OSC and later starts do with presets: the
// stored list and the active preset (the preset store), kept in step with the live grid, the
// preset files and the notices. A view of the shared state, which owns what it works on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "presets/preset.h"

namespace gridlume {

class SharedState;

class PresetOperations {
 public:
  std::vector<Preset> list() const;
  std::optional<std::string> active() const;
  void set_active(std::optional<std::string> name);
  // Saving under an existing name replaces that preset and moves it to the end. The preset
  // file is rewritten under the presets lock; on failure the list keeps the change. With
  // `becomes_active`, a preset that was saved becomes the active and the last preset.
  Status save(Preset preset, bool becomes_active = false);
  // Removes every preset of that name; clears the active name if it still is this one.
  Status remove(const std::string& name);
  // Replaces the live grid (all unlit), repaints every LED and records the last preset.
  void apply(const Preset& preset);

 private:
  friend class SharedState;
  explicit PresetOperations(SharedState& state) : state_(state) {}
  // The active preset's name, which is also kept as the last preset for the next start.
  void remember_active(const std::string& name);
  SharedState& state_;
};

// Applies the first preset named exactly `name` as a choice in the tray menu does (LEDs,
// last preset, and the window's status line through Notice::PresetApplied). False when
// there is none.
bool apply_named_preset(SharedState& state, const std::string& name);
// The same for the preset at `place` in the list (from 0). False when there is none.
bool apply_preset_at(SharedState& state, std::size_t place);

}  // namespace gridlume
