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

// The image resampled to the given size, each new pixel the area-weighted average of the
// source pixels it covers (colours weighted by their alpha, so transparent pixels add no
// colour). For icons drawn large and shown small.
RgbaImage scale_image(const RgbaImage& image, int width, int height);

}  // namespace gridlume
