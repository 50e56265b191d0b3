// Pad notes 0..63 are the grid; every other note and message is ignored.
#include "device/pad_input.h"

#include "grid/pad_grid.h"

namespace gridlume {

std::optional<PadMessage> decode_pad_message(std::span<const std::uint8_t> message) {
  if (message.size() < 3) return std::nullopt;
  bool pressed;
  switch (message[0] >> 4) {  // any channel
    case 0x8:
      pressed = false;
      break;
    case 0x9:
      pressed = message[2] != 0;  // velocity 0 is a release
      break;
    default:
      return std::nullopt;
  }
  const int note = message[1];
  if (note >= PAD_COUNT) return std::nullopt;
  return PadMessage{7 - note / GRID_SIZE, note % GRID_SIZE, pressed};
}

}  // namespace gridlume
