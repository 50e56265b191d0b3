/*
 * Feeds scale_image one-colour RGBA images, in one case with a single pixel changed, and compares
 * the bytes that come back.
 */
#include "base/image.h"

#include <gtest/gtest.h>

namespace gridlume {
namespace {

// rgba holds one pixel's channels; i % 4 repeats them over the buffer, so it needs four values.
RgbaImage filled(int width, int height, std::vector<std::uint8_t> rgba) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width * height) * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgba[i % 4];
  return image;
}

TEST(ScaleImage, TransparentPixelsAddNoColour) {
  // One opaque red pixel beside three transparent white ones shrinks to a quarter-covered red.
  RgbaImage image = filled(2, 2, {255, 255, 255, 0});
  // Alpha averages to 255 / 4 = 63.75, rounded to 64. Colour is weighted by alpha; a plain average
  // would give green and blue 191.
  image.pixels[0] = 255, image.pixels[1] = 0, image.pixels[2] = 0, image.pixels[3] = 255;
  const RgbaImage scaled = scale_image(image, 1, 1);
  EXPECT_EQ(scaled.pixels, (std::vector<std::uint8_t>{255, 0, 0, 64}));
}

TEST(ScaleImage, UnevenFactorsKeepAUniformImageUniform) {
  // 256 / 20 = 12.8, so source pixels straddle target pixels; 300 enlarges.
  for (const auto& [width, height] : {std::pair{16, 16}, {20, 20}, {24, 24}, {7, 3}, {300, 300}}) {
    const RgbaImage scaled = scale_image(filled(256, 256, {10, 200, 30, 255}), width, height);
    ASSERT_EQ(scaled.pixels.size(), std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < scaled.pixels.size(); i += 4)
      ASSERT_EQ(std::vector<std::uint8_t>(scaled.pixels.begin() + i, scaled.pixels.begin() + i + 4),
                (std::vector<std::uint8_t>{10, 200, 30, 255}))
          << width << "x" << height << " at " << i / 4;
  }
}

}  // namespace
}  // namespace gridlume
