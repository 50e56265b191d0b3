// The colour picker's colour space: hue, saturation and value of the linear-light components,
// with the sRGB transfer function (IEC 61966-2-1) between 8-bit channels and linear light.
#pragma once

#include <array>

#include "grid/pad_grid.h"

namespace gridlume {

float srgb_to_linear(std::uint8_t channel);
std::uint8_t linear_to_srgb(float linear);  // nearest 8-bit value

// {hue, saturation, value}, each 0..1.
std::array<float, 3> color_to_hsv(PadColor color);
PadColor hsv_to_color(float hue, float saturation, float value);

// Whether black ink reads better than white on this colour: 0.3 R + 0.59 G + 0.11 B > 128.
bool is_light(PadColor color);

}  // namespace gridlume
