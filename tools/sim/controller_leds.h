// What an APC mini mk2 shows: its 64 pad colours, kept from the RGB SysEx and the note-on
// clears it receives. Used by the simulated controller and by the tests that play one.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "grid/pad_grid.h"

namespace gridlume {

struct ControllerLeds {
  std::array<PadColor, 64> pads{};  // row-major from the top-left

  static int pad_index(int note) { return (7 - note / 8) * 8 + note % 8; }
  const PadColor& at(int row, int column) const { return pads[row * 8 + column]; }

  void apply(std::span<const std::uint8_t> message) {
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
    } else if (message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[1] < 64 &&
               message[2] == 0) {
      pads[pad_index(message[1])] = {};
    }
  }
};

}  // namespace gridlume
