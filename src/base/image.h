// An image as 8-bit RGBA pixels, row by row from the top.
#pragma once

#include <cstdint>
#include <vector>

namespace gridlume {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace gridlume
