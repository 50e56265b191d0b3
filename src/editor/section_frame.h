// What a section of the editor works with while it is drawn in one frame.
#pragma once

#include <optional>
#include <string>

#include "editor/layout.h"
#include "editor/selection.h"
#include "grid/pad_grid.h"
#include "state/window_access.h"

namespace gridlume {

// "1 pad", "2 pads": how status lines count pads.
inline std::string pad_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " pad" : " pads");
}

struct SectionFrame {
  WindowAccess& state;
  const Selection& selection;
  const PadGrid& snapshot;  // the grid as the frame shows it
  Layout& layout;
  // Set by the section: a new status line, and that it changed the grid (the editor reads
  // the grid again before the next section is drawn).
  std::optional<std::string> status;
  bool grid_changed = false;
};

}  // namespace gridlume
