/*
 * Resamples by laying each target pixel's box over the source grid and summing the cells it
 * touches, each weighted by the area of overlap. Colours are summed times alpha and divided by the
 * alpha sum; alpha is divided by the area covered.
 */
#include "base/image.h"

#include <algorithm>
#include <cmath>

namespace gridlume {

namespace {
// How much of source cell [cell, cell + 1) lies inside [from, to).
float overlap(int cell, float from, float to) {
  return std::max(0.0f, std::min(to, cell + 1.0f) - std::max(from, static_cast<float>(cell)));
}
}  // namespace

RgbaImage scale_image(const RgbaImage& image, int width, int height) {
  RgbaImage scaled{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  // From 4 pixels to 3 the step is 1.33: target pixel 1 spans 1.33 to 2.67 and takes two thirds
  // each of source cells 1 and 2.
  const float step_x = static_cast<float>(image.width) / width;
  const float step_y = static_cast<float>(image.height) / height;
  for (int y = 0; y < height; ++y) {
    const float top = y * step_y, bottom = top + step_y;
    for (int x = 0; x < width; ++x) {
      const float left = x * step_x, right = left + step_x;
      float sum[4] = {};  // premultiplied colour, then alpha
      float area = 0;
      // Capped at the image's height because a rounded-up bottom could otherwise reach a row past
      // the last.
      for (int sy = static_cast<int>(top); sy < std::min<float>(bottom, image.height); ++sy) {
        const float weight_y = overlap(sy, top, bottom);
        for (int sx = static_cast<int>(left); sx < std::min<float>(right, image.width); ++sx) {
          const float weight = weight_y * overlap(sx, left, right);
          const std::uint8_t* pixel = &image.pixels[(std::size_t(sy) * image.width + sx) * 4];
          const float alpha = pixel[3] * weight;
          for (int c = 0; c < 3; ++c) sum[c] += pixel[c] * alpha;
          sum[3] += alpha;
          area += weight;
        }
      }
      std::uint8_t* out = &scaled.pixels[(std::size_t(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(sum[3] > 0 ? std::lround(sum[c] / sum[3]) : 0);
      // Divided by the area actually summed, so a box cut short at the edge does not fade.
      out[3] = static_cast<std::uint8_t>(area > 0 ? std::lround(sum[3] / area) : 0);
    }
  }
  return scaled;
}

}  // namespace gridlume
