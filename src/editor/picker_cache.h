// The colour picker's memory between frames: it holds the hue while the colour is grey or
// black, and keeps the position from drifting through repeated 8-bit rounding.
#pragma once

#include <array>

#include "grid/pad_grid.h"

namespace gridlume {

struct PickerCache {
  bool valid = false;
  PadColor rgb;
  std::array<float, 4> hsva{};  // hue, saturation, value, alpha, each 0..1
};

}  // namespace gridlume
