// What a controller shows, kept from the messages it receives: its 64 pad colours, how each
// moves where the device animates it itself (the APC's blink and pulse channels, a Launchpad's
// flash and pulse), and, for a Launchpad, whether it is in Programmer mode (it takes LED
// messages only then). Written from the makers' documents, apart from Gridlume's own code
// (only the APC's palette table, which is data, is shared). The device's own animations run at
// 120 BPM, their phase counted from the time 0 that `shown` is given. Used by the simulated
// controller and by the tests that play one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "device/apc_palette.h"
#include "grid/pad_grid.h"

namespace gridlume {

enum class SimModel { ApcMiniMk2, LaunchpadMiniMk3, LaunchpadX };

// A pad the device animates itself: between `color` and `other` (dark for a pulse or an APC
// blink), one cycle every `beats`.
struct DeviceAnimation {
  enum class Kind : std::uint8_t { None, Blink, Pulse };
  Kind kind = Kind::None;
  PadColor other{};
  double beats = 1;
};

struct ControllerLeds {
  SimModel model = SimModel::ApcMiniMk2;
  // Row-major from the top-left: the APC's colours 0-255, a Launchpad's RGB 0-127 (a palette
  // colour shows as its index in all three).
  std::array<PadColor, 64> pads{};
  // How often each pad's colour changed, in the same order: a blinking pad's rate.
  std::array<int, 64> changes{};
  std::array<DeviceAnimation, 64> animations{};
  bool programmer_mode = false;  // a Launchpad's

  static int pad_index(int note) { return (7 - note / 8) * 8 + note % 8; }
  const PadColor& at(int row, int column) const { return pads[row * 8 + column]; }

  // What the pad (row-major) shows `seconds` after time 0: its colour, or where its animation
  // stands then. A blink shows its colour for the first half of each cycle; a pulse fades from
  // the colour to dark at half the cycle and back.
  PadColor shown(std::size_t pad, double seconds) const {
    const DeviceAnimation& animation = animations[pad];
    if (animation.kind == DeviceAnimation::Kind::None) return pads[pad];
    const double cycles = seconds * 2 / animation.beats;  // 120 BPM: two beats a second
    const double phase = cycles - static_cast<double>(static_cast<long long>(cycles));
    if (animation.kind == DeviceAnimation::Kind::Blink)
      return phase < 0.5 ? pads[pad] : animation.other;
    const double level = phase < 0.5 ? 1 - 2 * phase : 2 * phase - 1;
    const auto channel = [&](std::uint8_t value) {
      return static_cast<std::uint8_t>(value * level + 0.5);
    };
    return {channel(pads[pad].r), channel(pads[pad].g), channel(pads[pad].b)};
  }

  std::uint8_t launchpad_device() const { return model == SimModel::LaunchpadX ? 0x0C : 0x0D; }

  void apply(std::span<const std::uint8_t> message) {
    const std::array<PadColor, 64> before = pads;
    if (model == SimModel::ApcMiniMk2) {
      apply_apc(message);
    } else {
      apply_launchpad(message);
    }
    for (std::size_t pad = 0; pad < pads.size(); ++pad) changes[pad] += pads[pad] != before[pad];
  }

 private:
  void apply_apc(std::span<const std::uint8_t> message) {
    const bool rgb = message.size() >= 8 && message[0] == 0xF0 && message[1] == 0x47 &&
                     message[3] == 0x4F && message[4] == 0x24;
    if (rgb) {
      for (std::size_t at = 7; at + 8 < message.size(); at += 8) {
        const auto channel = [&](std::size_t i) {
          return static_cast<std::uint8_t>(message[at + i] << 7 | message[at + i + 1]);
        };
        for (int note = message[at]; note <= message[at + 1] && note < 64; ++note)
          pads[pad_index(note)] = {channel(2), channel(4), channel(6)};
      }
    } else if (message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[1] < 64) {
      apply_apc_note(pad_index(message[1]), message[0] & 0x0F, message[2]);
    }
  }

  // Channels 0-6 a palette colour at 10, 25, 50, 65, 75, 90 or 100 %; 7-10 pulsing at 1/16,
  // 1/8, 1/4, 1/2; 11-15 blinking at 1/24, 1/16, 1/8, 1/4, 1/2. Velocity 0 is dark.
  void apply_apc_note(int pad, int channel, std::uint8_t velocity) {
    static constexpr double BRIGHTNESS[] = {0.10, 0.25, 0.50, 0.65, 0.75, 0.90, 1.0};
    static constexpr double PULSE_BEATS[] = {0.25, 0.5, 1, 2};
    static constexpr double BLINK_BEATS[] = {4.0 / 24, 0.25, 0.5, 1, 2};
    const PadColor color = velocity == 0 ? PadColor{} : apc_palette_color(velocity);
    animations[pad] = {};
    if (channel < 7) {
      const auto channel_at = [&](std::uint8_t value) {
        return static_cast<std::uint8_t>(value * BRIGHTNESS[channel] + 0.5);
      };
      pads[pad] = {channel_at(color.r), channel_at(color.g), channel_at(color.b)};
      return;
    }
    pads[pad] = color;
    if (velocity == 0) return;
    if (channel < 11) {
      animations[pad] = {DeviceAnimation::Kind::Pulse, {}, PULSE_BEATS[channel - 7]};
    } else {
      animations[pad] = {DeviceAnimation::Kind::Blink, {}, BLINK_BEATS[channel - 11]};
    }
  }

  // Pads are 10 * row + column, row 1 at the bottom; other LEDs are not kept.
  PadColor* launchpad_pad(int index) {
    const int row = index / 10, col = index % 10;
    if (row < 1 || row > 8 || col < 1 || col > 8) return nullptr;
    return &pads[(8 - row) * 8 + col - 1];
  }

  void apply_launchpad(std::span<const std::uint8_t> message) {
    const std::uint8_t header[] = {0xF0, 0x00, 0x20, 0x29, 0x02, launchpad_device()};
    const bool ours = message.size() > 7 && std::equal(header, header + 6, message.begin());
    if (ours && message[6] == 0x0E && message.size() == 9) {
      programmer_mode = message[7] == 1;
      return;
    }
    if (!programmer_mode) return;  // Live mode shows the device's own layouts
    // Flashing alternates the colour the pad had (A) with the message's (B) once a beat, 50 %
    // duty; pulsing fades the colour to dark and back every two beats.
    const auto light = [&](int index, std::uint8_t type, const std::uint8_t* data) {
      PadColor* pad = launchpad_pad(index);
      if (!pad) return;
      DeviceAnimation& animation = animations[static_cast<std::size_t>(pad - pads.data())];
      const PadColor b{data[0], data[0], data[0]};
      switch (type) {
        case 0:
          *pad = b;
          animation = {};
          break;
        case 1:  // B, then A
          *pad = {data[1], data[1], data[1]};
          animation = {DeviceAnimation::Kind::Blink, b, 1};
          break;
        case 2:
          *pad = b;
          animation = {DeviceAnimation::Kind::Pulse, {}, 2};
          break;
        default:
          *pad = {data[0], data[1], data[2]};
          animation = {};
      }
    };
    if (ours && message[6] == 0x03) {
      static constexpr std::size_t DATA[] = {1, 2, 1, 3};  // after the index, per type
      for (std::size_t at = 7; at + 2 < message.size();) {
        const std::uint8_t type = message[at];
        if (type > 3 || at + 2 + DATA[type] > message.size() - 1) return;
        light(message[at + 1], type, &message[at + 2]);
        at += 2 + DATA[type];
      }
    } else if (message.size() == 3 && (message[0] >> 4 == 0x9 || message[0] >> 4 == 0x8)) {
      // Note Off or velocity 0 darkens the pad and stops its animation; channel 1 is a static
      // colour, 2 flashes from the colour the pad shows now, 3 pulses.
      const int channel = message[0] & 0x0F;
      const bool off = message[0] >> 4 == 0x8 || message[2] == 0;
      if (off || channel == 0) {
        light(message[1], 0, off ? std::array<std::uint8_t, 1>{0}.data() : &message[2]);
      } else if (channel == 1) {
        const PadColor* pad = launchpad_pad(message[1]);
        if (pad)
          animations[static_cast<std::size_t>(pad - pads.data())] = {
              DeviceAnimation::Kind::Blink, {message[2], message[2], message[2]}, 1};
      } else if (channel == 2) {
        light(message[1], 2, &message[2]);
      }
    }
  }
};

}  // namespace gridlume
