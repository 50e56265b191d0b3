// The pad grid view of the editor: the 8 x 8 pads as the controller shows them, and
// selection by click, Shift-click and drag.
#pragma once

#include <string>

#include "editor/layout.h"
#include "editor/selection.h"
#include "grid/pad_grid.h"

namespace gridlume {

// "M", "T", "R" + group + 1 (in 8 bits), or nothing for Static pads.
std::string pad_label(PadMode mode);

// Draws the grid across the available width and changes the selection as the pointer asks.
void grid_view(const PadGrid& snapshot, Selection& selection, Layout& layout);

}  // namespace gridlume
