// A named snapshot of the pads' colours, behaviours, lights and actions (never their lit state,
// nor what other programs showed on Remote pads).
#pragma once

#include <string>
#include <vector>

#include "grid/pad_grid.h"
#include "presets/pad_action.h"

namespace gridlume {

struct Preset {
  std::string name;
  // grid[row][col]; a preset read from a file may have any shape.
  std::vector<std::vector<PadColor>> grid;
  std::vector<std::vector<PadMode>> modes;
  // In the order written; a pad may have several.
  std::vector<PadAction> actions = {};
  // Laid out as `modes`; a missing entry is Solid, and a preset whose lights are all Solid
  // has none.
  std::vector<std::vector<PadLight>> lights = {};

  static Preset from_grid(std::string name, const PadGrid& grid);
  // Missing rows or entries become black Static Solid pads; extra ones are ignored; all unlit,
  // Remote pads dark.
  PadGrid to_grid() const;

  friend bool operator==(const Preset&, const Preset&) = default;
};

}  // namespace gridlume
