// Gridlume's own ports speak the APC mini mk2's numbering, so that a peer set up for it keeps
// working with any controller.
#include "device/gridlume_port.h"

#include <utility>

#include "device/apc_palette.h"
#include "device/gridlume_numbering.h"

namespace gridlume {

ShortMessage pad_state_message(const PadState& state) {
  // The note depends on the cell alone, so a pad's Note Off ends the same note its Note On began.
  const std::uint8_t note = gridlume_pad_note({state.row, state.col});
  if (state.lit) return {0x90, note, 0x7F};
  return {0x80, note, 0x00};
}

FeedbackMessage decode_feedback(std::span<const std::uint8_t> message) {
  // Starts as Ignored, so every early return below rejects the message simply by leaving the kind
  // untouched.
  FeedbackMessage decoded;
  if (message.size() == 1) {
    constexpr std::pair<std::uint8_t, FeedbackMessage::Clock> CLOCK[] = {
        {0xF8, FeedbackMessage::Clock::Tick},
        {0xFA, FeedbackMessage::Clock::Start},
        {0xFB, FeedbackMessage::Clock::Continue},
        {0xFC, FeedbackMessage::Clock::Stop}};
    for (const auto& [status, clock] : CLOCK) {
      if (message[0] != status) continue;
      decoded.kind = FeedbackMessage::Kind::Clock;
      decoded.clock = clock;
    }
    return decoded;
  }
  // The size is tested first, so an empty or short message is never read past its end.
  if (message.size() != 3 || message[1] > 0x7F || message[2] > 0x7F) return decoded;
  const int kind = message[0] >> 4;  // any channel
  if (kind != 0x8 && kind != 0x9) return decoded;
  // A Note On with velocity 0 counts as off: 90 24 00 darkens just as 80 24 40 does.
  const bool on = kind == 0x9 && message[2] != 0;
  if (const std::optional<PadCell> cell = gridlume_pad_at(message[1])) {
    decoded.kind = FeedbackMessage::Kind::PadLit;
    decoded.cell = *cell;
    decoded.lit = on;
    // The low nibble is the channel, so status 0x96 passes 6; a dark pad keeps the default light.
    if (on) decoded.remote = apc_note_light(message[0] & 0x0F, message[2]);
  } else if (const std::optional<int> button = gridlume_button_at(message[1]);
             button && (!on || message[2] <= BUTTON_LED_BLINK)) {
    decoded.kind = FeedbackMessage::Kind::ButtonLed;
    decoded.button = *button;
    // A Note Off may carry any release velocity, so its third byte is dropped and 0 stored.
    decoded.value = on ? message[2] : 0;
  }
  return decoded;
}

}  // namespace gridlume
