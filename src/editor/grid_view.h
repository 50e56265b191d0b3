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
// "blink 1/4", "pulse 1", "remote", or nothing for Solid pads.
std::string light_label(PadLight light);

// Draws the grid across the available width, or centred and smaller where it would be taller
// than `max_height`, moving lights as they stand at `time`, a dot on the pads `with_actions`,
// and changes the selection as the pointer asks.
void grid_view(const PadGrid& snapshot, PadMask with_actions, const LightTime& time,
               Selection& selection, Layout& layout, float max_height);

}  // namespace gridlume
