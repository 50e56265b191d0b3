// HSV of linear-light RGB, the usual formulas.
#include "editor/color_space.h"

#include <algorithm>
#include <cmath>

namespace gridlume {

// Below the threshold the curve is a straight line, so 0 maps to exactly 0 and dark channels never
// reach the power.
float srgb_to_linear(std::uint8_t channel) {
  const float c = channel / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t linear_to_srgb(float linear) {
  // Clamping first keeps a negative base out of std::pow.
  const float l = std::clamp(linear, 0.0f, 1.0f);
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
  // Rounding, not truncation: a tiny float error must not lower a channel by one.
  return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}

std::array<float, 3> color_to_hsv(PadColor color) {
  const float r = srgb_to_linear(color.r), g = srgb_to_linear(color.g), b = srgb_to_linear(color.b);
  const float largest = std::max({r, g, b}), smallest = std::min({r, g, b});
  const float chroma = largest - smallest;
  float hue = 0;
  // A grey has no chroma to divide by and keeps hue 0.
  if (chroma > 0) {
    // The + 6 keeps the fmod operand positive: magenta gives (0 - 1) / 1 + 6 = 5, hue 5/6.
    if (largest == r)
      hue = std::fmod((g - b) / chroma + 6, 6.0f);
    else if (largest == g)
      hue = (b - r) / chroma + 2;
    else
      hue = (r - g) / chroma + 4;
    hue /= 6;
  }
  const float saturation = largest > 0 ? chroma / largest : 0;
  return {hue, saturation, largest};
}

PadColor hsv_to_color(float hue, float saturation, float value) {
  // Hue 1 wraps to 0, so the sector stays within 0..5.
  const float h = std::fmod(std::clamp(hue, 0.0f, 1.0f), 1.0f) * 6;
  const float s = std::clamp(saturation, 0.0f, 1.0f), v = std::clamp(value, 0.0f, 1.0f);
  const int sector = static_cast<int>(h);
  const float f = h - sector;
  // At hue 0.25 with full saturation and value, h is 1.5, sector 1, f 0.5 and q 0.5: linear (0.5,
  // 1, 0), stored as (188, 255, 0).
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  float r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return {linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b)};
}

bool is_light(PadColor color) {
  return 0.3 * color.r + 0.59 * color.g + 0.11 * color.b > 128;
}

}  // namespace gridlume
