// What a controller shows, kept from the messages it receives: its 64 pad colours and, for a
// Launchpad, whether it is in Programmer mode (it takes LED messages only then). Written from
// the makers' documents, apart from Gridlume's own code. Used by the simulated controller and
// by the tests that play one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "grid/pad_grid.h"

namespace gridlume {

enum class SimModel { ApcMiniMk2, LaunchpadMiniMk3, LaunchpadX };

struct ControllerLeds {
  SimModel model = SimModel::ApcMiniMk2;
  // Row-major from the top-left: the APC's colours 0-255, a Launchpad's RGB 0-127 (a palette
  // colour shows as its index in all three).
  std::array<PadColor, 64> pads{};
  // How often each pad's colour changed, in the same order: a blinking pad's rate.
  std::array<int, 64> changes{};
  bool programmer_mode = false;  // a Launchpad's

  static int pad_index(int note) { return (7 - note / 8) * 8 + note % 8; }
  const PadColor& at(int row, int column) const { return pads[row * 8 + column]; }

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
    } else if (message.size() == 3 && (message[0] & 0xF0) == 0x90 && message[1] < 64 &&
               message[2] == 0) {
      pads[pad_index(message[1])] = {};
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
    if (ours && message[6] == 0x03) {
      static constexpr std::size_t DATA[] = {1, 2, 1, 3};  // after the index, per type
      for (std::size_t at = 7; at + 2 < message.size();) {
        const std::uint8_t type = message[at];
        if (type > 3 || at + 2 + DATA[type] > message.size() - 1) return;
        if (PadColor* pad = launchpad_pad(message[at + 1])) {
          const std::uint8_t* data = &message[at + 2];
          *pad =
              type == 3 ? PadColor{data[0], data[1], data[2]} : PadColor{data[0], data[0], data[0]};
        }
        at += 2 + DATA[type];
      }
    } else if (message.size() == 3 && (message[0] >> 4 == 0x9 || message[0] >> 4 == 0x8)) {
      if (PadColor* pad = launchpad_pad(message[1]))
        *pad = message[0] >> 4 == 0x8 ? PadColor{} : PadColor{message[2], message[2], message[2]};
    }
  }
};

}  // namespace gridlume
