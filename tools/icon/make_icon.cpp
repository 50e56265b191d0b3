// Draws Gridlume's icon: a dark rounded square holding a grid of small pads in assorted
// bright colours, a few of them dark. Each size is drawn on its own pixel grid, so every pad
// edge falls on a pixel edge and stays sharp: 8 x 8 pads from 32 pixels up, 4 x 4 below, where
// eight would be a blur. Writes gridlume_icon_N.png for each size N into the folder given,
// gridlume_icon.png (256), and gridlume.ico holding every size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr std::array<int, 7> SIZES = {16, 24, 32, 48, 64, 128, 256};
constexpr int SAMPLES = 4;  // per axis, for the body's smooth corners

struct Rgb {
  float r, g, b;
};

// Signed distance to a rounded rectangle centred at (cx, cy) with half sizes (hx, hy).
float rounded_box(float x, float y, float cx, float cy, float hx, float hy, float radius) {
  const float qx = std::abs(x - cx) - hx + radius;
  const float qy = std::abs(y - cy) - hy + radius;
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

constexpr std::array<Rgb, 8> PALETTE = {{
    {255, 59, 48},
    {255, 149, 0},
    {255, 214, 10},
    {52, 199, 89},
    {0, 199, 190},
    {10, 132, 255},
    {94, 92, 230},
    {255, 55, 150},
}};
constexpr Rgb BODY = {24, 24, 28};
constexpr Rgb DARK_PAD = {44, 44, 50};

Rgb pad_colour(int row, int col, int pads) {
  // A diagonal rainbow with a few dark (unlit) pads scattered in it.
  const int dark_8[][2] = {{1, 5}, {2, 2}, {4, 6}, {5, 1}, {6, 4}, {7, 7}};
  const int dark_4[][2] = {{1, 2}, {3, 0}};
  for (const auto& cell : dark_8)
    if (pads == 8 && cell[0] == row && cell[1] == col) return DARK_PAD;
  for (const auto& cell : dark_4)
    if (pads == 4 && cell[0] == row && cell[1] == col) return DARK_PAD;
  return PALETTE[((row + col) * (8 / pads)) % PALETTE.size()];
}

// Where the pads go at one size, in whole pixels.
struct Layout {
  int size, pads, pad, gap, inset;
  float margin, body_radius, pad_radius;
};

Layout layout_for(int size) {
  Layout layout{};
  layout.size = size;
  layout.pads = size >= 32 ? 8 : 4;
  layout.gap = std::max(1, static_cast<int>(std::lround(size / 64.0)));
  const int least_inset = std::max(1, static_cast<int>(std::lround(size * 22 / 256.0)));
  layout.pad = (size - 2 * least_inset - (layout.pads - 1) * layout.gap) / layout.pads;
  layout.inset = (size - layout.pads * layout.pad - (layout.pads - 1) * layout.gap) / 2;
  layout.margin = std::floor(size / 32.0f);
  layout.body_radius = size * 44 / 256.0f;
  layout.pad_radius = layout.pad >= 8 ? layout.pad * 5 / 23.0f : 0;
  return layout;
}

// RGBA pixels of the icon at one size.
std::vector<std::uint8_t> draw(const Layout& layout) {
  const int size = layout.size;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size * 4));
  const float half = size / 2.0f;
  const int pitch = layout.pad + layout.gap;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float r = 0, g = 0, b = 0, alpha = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const float px = x + (sx + 0.5f) / SAMPLES, py = y + (sy + 0.5f) / SAMPLES;
          if (rounded_box(px, py, half, half, half - layout.margin, half - layout.margin,
                          layout.body_radius) > 0)
            continue;
          Rgb colour = BODY;
          const int gx = x - layout.inset, gy = y - layout.inset;
          const int col = gx >= 0 ? gx / pitch : -1, row = gy >= 0 ? gy / pitch : -1;
          if (col >= 0 && col < layout.pads && row >= 0 && row < layout.pads &&
              gx % pitch < layout.pad && gy % pitch < layout.pad) {
            const float left = static_cast<float>(layout.inset + col * pitch);
            const float top = static_cast<float>(layout.inset + row * pitch);
            const float pad_half = layout.pad / 2.0f;
            if (rounded_box(px, py, left + pad_half, top + pad_half, pad_half, pad_half,
                            layout.pad_radius) <= 0)
              colour = pad_colour(row, col, layout.pads);
          }
          r += colour.r, g += colour.g, b += colour.b, alpha += 255;
        }
      }
      const float count = SAMPLES * SAMPLES;
      std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
      const float coverage = alpha / count / 255;
      const float divisor = coverage > 0 ? coverage * count : 1;
      pixel[0] = static_cast<std::uint8_t>(std::lround(r / divisor));
      pixel[1] = static_cast<std::uint8_t>(std::lround(g / divisor));
      pixel[2] = static_cast<std::uint8_t>(std::lround(b / divisor));
      pixel[3] = static_cast<std::uint8_t>(std::lround(alpha / count));
    }
  }
  return pixels;
}

std::vector<char> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)), {});
}

// An .ico holding each size as PNG (the form Windows takes since Vista).
bool write_ico(const std::vector<std::vector<char>>& pngs, const std::string& ico_path) {
  std::vector<char> ico;
  auto put = [&](std::uint32_t value, int bytes) {  // little-endian
    for (int i = 0; i < bytes; ++i) ico.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(0, 2), put(1, 2), put(static_cast<std::uint32_t>(pngs.size()), 2);  // an icon, n images
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * pngs.size());
  for (std::size_t index = 0; index < pngs.size(); ++index) {
    const std::uint32_t size = static_cast<std::uint32_t>(SIZES[index] % 256);  // 0 means 256
    put(size, 1), put(size, 1);
    put(0, 1), put(0, 1);   // no palette, reserved
    put(1, 2), put(32, 2);  // planes, bits per pixel
    put(static_cast<std::uint32_t>(pngs[index].size()), 4), put(offset, 4);
    offset += static_cast<std::uint32_t>(pngs[index].size());
  }
  for (const std::vector<char>& png : pngs) ico.insert(ico.end(), png.begin(), png.end());
  std::ofstream out(ico_path, std::ios::binary);
  out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<std::vector<char>> pngs;
  for (const int size : SIZES) {
    const std::vector<std::uint8_t> pixels = draw(layout_for(size));
    const std::string path = folder + "/gridlume_icon_" + std::to_string(size) + ".png";
    if (!stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4) ||
        (size == 256 && !stbi_write_png((folder + "/gridlume_icon.png").c_str(), size, size, 4,
                                        pixels.data(), size * 4))) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
      return 1;
    }
    pngs.push_back(read_file(path));
  }
  if (!write_ico(pngs, folder + "/gridlume.ico")) {
    std::fprintf(stderr, "make_icon: cannot write %s/gridlume.ico\n", folder.c_str());
    return 1;
  }
  return 0;
}
