// The BEHAVIOR section of the editor. It keeps nothing between frames: what it shows is the
// selected pads' behaviour.
#pragma once

#include "editor/section_frame.h"

namespace gridlume {

// Sets the selected pads' behaviour when the user picks one, and says so in the status line.
void behavior_section(SectionFrame& frame, float width);

}  // namespace gridlume
