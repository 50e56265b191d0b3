// Draws Gridlume's icon: a dark rounded square holding an 8 x 8 grid of small rounded pads in
// assorted bright colours, a few of them dark. Writes a 256 x 256 RGBA PNG to argv[1] and,
// when given, a Windows icon file holding that PNG to argv[2].
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int SIZE = 256;
constexpr int SAMPLES = 4;  // per axis, for smooth edges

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

Rgb pad_colour(int row, int col) {
  // A diagonal rainbow with a few dark (unlit) pads scattered in it.
  const int dark[][2] = {{1, 5}, {2, 2}, {4, 6}, {5, 1}, {6, 4}, {7, 7}};
  for (const auto& cell : dark)
    if (cell[0] == row && cell[1] == col) return DARK_PAD;
  return PALETTE[(row + col) % PALETTE.size()];
}

// An .ico with one 256 x 256 entry stored as PNG, the form Windows takes for large icons.
bool write_ico(const char* png_path, const char* ico_path) {
  std::ifstream png_file(png_path, std::ios::binary);
  const std::vector<char> png((std::istreambuf_iterator<char>(png_file)), {});
  if (png.empty()) return false;
  std::vector<char> ico;
  auto put = [&](std::uint32_t value, int bytes) {  // little-endian
    for (int i = 0; i < bytes; ++i) ico.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(0, 2), put(1, 2), put(1, 2);  // reserved, type icon, one image
  put(0, 1), put(0, 1);             // width and height 0 mean 256
  put(0, 1), put(0, 1);             // no palette, reserved
  put(1, 2), put(32, 2);            // planes, bits per pixel
  put(static_cast<std::uint32_t>(png.size()), 4), put(6 + 16, 4);  // size, offset
  ico.insert(ico.end(), png.begin(), png.end());
  std::ofstream out(ico_path, std::ios::binary);
  out.write(ico.data(), static_cast<std::streamsize>(ico.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.png [OUTPUT.ico]\n");
    return 2;
  }
  std::vector<std::uint8_t> pixels(SIZE * SIZE * 4);
  const float margin = 8, body_radius = 44;
  const float grid_left = 30, pitch = (SIZE - 2 * grid_left) / 8.0f, gap = 5;
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      float r = 0, g = 0, b = 0, alpha = 0;
      for (int sy = 0; sy < SAMPLES; ++sy) {
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const float px = x + (sx + 0.5f) / SAMPLES, py = y + (sy + 0.5f) / SAMPLES;
          const float half = SIZE / 2.0f;
          if (rounded_box(px, py, half, half, half - margin, half - margin, body_radius) > 0)
            continue;
          Rgb colour = BODY;
          const int col = static_cast<int>((px - grid_left) / pitch);
          const int row = static_cast<int>((py - grid_left) / pitch);
          if (col >= 0 && col < 8 && row >= 0 && row < 8) {
            const float cx = grid_left + (col + 0.5f) * pitch,
                        cy = grid_left + (row + 0.5f) * pitch;
            const float pad_half = (pitch - gap) / 2;
            if (rounded_box(px, py, cx, cy, pad_half, pad_half, 5) <= 0)
              colour = pad_colour(row, col);
          }
          r += colour.r, g += colour.g, b += colour.b, alpha += 255;
        }
      }
      const float count = SAMPLES * SAMPLES;
      std::uint8_t* pixel = &pixels[(y * SIZE + x) * 4];
      const float coverage = alpha / count / 255;
      const float divisor = coverage > 0 ? coverage * count : 1;
      pixel[0] = static_cast<std::uint8_t>(std::lround(r / divisor));
      pixel[1] = static_cast<std::uint8_t>(std::lround(g / divisor));
      pixel[2] = static_cast<std::uint8_t>(std::lround(b / divisor));
      pixel[3] = static_cast<std::uint8_t>(std::lround(alpha / count));
    }
  }
  if (!stbi_write_png(argv[1], SIZE, SIZE, 4, pixels.data(), SIZE * 4)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3 && !write_ico(argv[1], argv[2])) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
