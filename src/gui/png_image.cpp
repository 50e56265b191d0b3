// PNG decoding with stb_image.
#include "gui/png_image.h"

#include <stb_image.h>

namespace gridlume {

Result<RgbaImage> decode_png(const std::uint8_t* bytes, std::size_t size) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (!pixels)
    return fail(stbi_failure_reason() ? stbi_failure_reason() : "cannot decode the image");
  // The 4 requested above gives RGBA whatever the file stores, so a 16 by 16 icon copies 1024
  // bytes. Widening the width first keeps the product out of int arithmetic.
  RgbaImage image{width, height,
                  std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height * 4)};
  stbi_image_free(pixels);
  return image;
}

}  // namespace gridlume
