/*
 * Turns a note's channel and velocity into the light it asks for. The velocity picks one of 128
 * packed colours, and the channel then selects one of three consecutive ranges: brightness levels,
 * pulse rates, blink rates. The lengths of the three rate and level tables set where those ranges
 * begin, so together they must cover all 16 channels. Only the brightness range scales the colour;
 * pulses and blinks carry it at full strength. Nothing here keeps state between calls.
 */
#include "device/apc_palette.h"

#include <array>
#include <cmath>

namespace gridlume {

namespace {
// As the controller's documentation lists them, 0xRRGGBB.
constexpr std::array<std::uint32_t, 128> PALETTE = {
    0x000000, 0x1E1E1E, 0x7F7F7F, 0xFFFFFF, 0xFF4C4C, 0xFF0000, 0x590000, 0x190000,  // 0-7
    0xFFBD6C, 0xFF5400, 0x591D00, 0x271B00, 0xFFFF4C, 0xFFFF00, 0x595900, 0x191900,  // 8-15
    0x88FF4C, 0x54FF00, 0x1D5900, 0x142B00, 0x4CFF4C, 0x00FF00, 0x005900, 0x001900,  // 16-23
    0x4CFF5E, 0x00FF19, 0x00590D, 0x001902, 0x4CFF88, 0x00FF55, 0x00591D, 0x001F12,  // 24-31
    0x4CFFB7, 0x00FF99, 0x005935, 0x001912, 0x4CC3FF, 0x00A9FF, 0x004152, 0x001019,  // 32-39
    0x4C88FF, 0x0055FF, 0x001D59, 0x000819, 0x4C4CFF, 0x0000FF, 0x000059, 0x000019,  // 40-47
    0x874CFF, 0x5400FF, 0x190064, 0x0F0030, 0xFF4CFF, 0xFF00FF, 0x590059, 0x190019,  // 48-55
    0xFF4C87, 0xFF0054, 0x59001D, 0x220013, 0xFF1500, 0x993500, 0x795100, 0x436400,  // 56-63
    0x033900, 0x005735, 0x00547F, 0x0000FF, 0x00454F, 0x2500CC, 0x7F7F7F, 0x202020,  // 64-71
    0xFF0000, 0xBDFF2D, 0xAFED06, 0x64FF09, 0x108B00, 0x00FF87, 0x00A9FF, 0x002AFF,  // 72-79
    0x3F00FF, 0x7A00FF, 0xB21A7D, 0x402100, 0xFF4A00, 0x88E106, 0x72FF15, 0x00FF00,  // 80-87
    0x3BFF26, 0x59FF71, 0x38FFCC, 0x5B8AFF, 0x3151C6, 0x877FE9, 0xD31DFF, 0xFF005D,  // 88-95
    0xFF7F00, 0xB9B000, 0x90FF00, 0x835D07, 0x392B00, 0x144C10, 0x0D5038, 0x15152A,  // 96-103
    0x16205A, 0x693C1C, 0xA8000A, 0xDE513D, 0xD86A1C, 0xFFE126, 0x9EE12F, 0x67B50F,  // 104-111
    0x1E1E30, 0xDCFF6B, 0x80FFBD, 0x9A99FF, 0x8E66FF, 0x404040, 0x757575, 0xE0FFFF,  // 112-119
    0xA00000, 0x350000, 0x1AD000, 0x074200, 0xB9B000, 0x3F3100, 0xB35F00, 0x4B1502,  // 120-127
};

// Indexed directly by channel, so reordering or resizing this table also shifts the channels at
// which pulses and blinks start.
constexpr std::array<float, 7> BRIGHTNESS = {0.10f, 0.25f, 0.50f, 0.65f, 0.75f, 0.90f, 1.0f};
constexpr std::array<LightRate, 4> PULSE_RATES = {LightRate::Sixteenth, LightRate::Eighth,
                                                  LightRate::Quarter, LightRate::Half};
constexpr std::array<LightRate, 5> BLINK_RATES = {LightRate::Twentyfourth, LightRate::Sixteenth,
                                                  LightRate::Eighth, LightRate::Quarter,
                                                  LightRate::Half};

// Only the low byte of `channel` counts, so callers may pass a shifted colour with higher bits
// still set. Levels stay at or below 1, which keeps the rounded result within a byte.
std::uint8_t scaled(std::uint32_t channel, float level) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(channel & 0xFF) * level));
}
}  // namespace

// The mask keeps the lookup inside the 128 entries: index 133 reads entry 5. The casts drop the
// higher bits left by each shift.
PadColor apc_palette_color(std::uint8_t index) {
  const std::uint32_t rgb = PALETTE[index & 0x7F];
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb)};
}

RemoteLight apc_note_light(std::uint8_t channel, std::uint8_t velocity) {
  // Tested before the lookup, so velocity 0 gives the default light whatever the channel.
  if (velocity == 0) return {};
  const std::uint32_t rgb = PALETTE[velocity & 0x7F];
  channel &= 0x0F;
  // Velocity 5 on channel 2 takes 0xFF0000 at 0.50: 255 * 0.5 = 127.5 rounds to 128, giving (128,
  // 0, 0), solid.
  if (channel < BRIGHTNESS.size()) {
    const float level = BRIGHTNESS[channel];
    return {{scaled(rgb >> 16, level), scaled(rgb >> 8, level), scaled(rgb, level)},
            PadLight::solid()};
  }
  const PadColor color = apc_palette_color(velocity);
  if (channel < BRIGHTNESS.size() + PULSE_RATES.size())
    return {color, PadLight::pulse(PULSE_RATES[channel - BRIGHTNESS.size()])};
  // With the channel masked to 0-15 and 7 + 4 entries before this range, the index runs from 0 to
  // 4: channel 15 gives 15 - 7 - 4 = 4, the half-note blink.
  return {color, PadLight::blink(BLINK_RATES[channel - BRIGHTNESS.size() - PULSE_RATES.size()])};
}

}  // namespace gridlume
