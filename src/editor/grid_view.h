// Helpers of the pad grid view.
#pragma once

#include <string>

#include "grid/pad_grid.h"

namespace gridlume {

// "M", "T", "R" + group + 1 (in 8 bits), or nothing for Static pads.
std::string pad_label(PadMode mode);

}  // namespace gridlume
