// Turning the controller's Note On / Note Off messages into pad presses and releases.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace gridlume {

struct PadMessage {
  int row;
  int col;
  bool pressed;
};

// A Note On or Note Off of a grid pad, on any channel; none for everything else.
std::optional<PadMessage> decode_pad_message(std::span<const std::uint8_t> message);

}  // namespace gridlume
