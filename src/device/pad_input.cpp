// Pad notes 0..63 are the grid; every other note and message is ignored.
#include "device/pad_input.h"

#include "shared/shared_state.h"

namespace gridlume {

void on_midi_message(std::span<const std::uint8_t> message,
                     const std::weak_ptr<SharedState>& state) {
  if (message.size() < 3) return;
  bool pressed;
  switch (message[0] >> 4) {  // any channel
    case 0x8:
      pressed = false;
      break;
    case 0x9:
      pressed = message[2] != 0;
      break;  // velocity 0 is a release
    default:
      return;
  }
  const int note = message[1];
  const std::shared_ptr<SharedState> shared = state.lock();
  if (!shared || note >= PAD_COUNT) return;
  shared->pad_event(7 - note / GRID_SIZE, note % GRID_SIZE, pressed);
}

}  // namespace gridlume
