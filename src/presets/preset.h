// A named snapshot of the pads' colours, behaviours and actions (never their lit state).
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

  static Preset from_grid(std::string name, const PadGrid& grid);
  // Missing rows or entries become black Static pads; extra ones are ignored; all unlit.
  PadGrid to_grid() const;

  friend bool operator==(const Preset&, const Preset&) = default;
};

}  // namespace gridlume
