// Pad notes 0..63 are the grid; every other note and message is ignored.
#include "device/pad_input.h"

#include <algorithm>
#include <utility>

#include "grid/pad_grid.h"

namespace gridlume {

// Stateless decoders turn one raw MIDI message at a time into a pad press, a control change, a pad
// mode or feedback. What they don't recognise comes back as an empty optional, or as the Ignored
// kind for feedback. Channel messages are matched on the high four bits of the status byte, so the
// channel plays no part. Pad notes count up from the bottom row while rows count down from the
// top: note 10 gives row 6, column 2.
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

std::optional<int> button_led_index(std::uint8_t note) {
  if (note >= 100 && note <= 107) return note - 100;
  // Scene buttons follow the eight track buttons, so note 112 gives 8 and 119 gives 15.
  if (note >= 112 && note <= 119) return note - 112 + 8;
  return std::nullopt;
}

// Inverse of button_led_index for 0 to 15, a range the caller must keep: 9 gives note 113.
std::uint8_t button_led_note(int index) {
  return static_cast<std::uint8_t>(index < 8 ? 100 + index : 112 + index - 8);
}

std::optional<ControlMessage> decode_control(std::span<const std::uint8_t> message) {
  if (message.size() != 3 || message[1] > 0x7F || message[2] > 0x7F) return std::nullopt;
  const int kind = message[0] >> 4;  // any channel
  const int number = message[1];
  if (kind == 0xB) {
    if (number < 48 || number > 56) return std::nullopt;
    return ControlMessage{ControlMessage::Kind::Fader, number - 48, message[2]};
  }
  if (kind != 0x8 && kind != 0x9) return std::nullopt;
  // A Note On with velocity 0 counts as a release, just like a Note Off.
  const int pressed = kind == 0x9 && message[2] != 0 ? 1 : 0;
  if (number >= 100 && number <= 107)
    return ControlMessage{ControlMessage::Kind::Track, number - 100, pressed};
  if (number >= 112 && number <= 119)
    return ControlMessage{ControlMessage::Kind::Scene, number - 112, pressed};
  if (number == 122) return ControlMessage{ControlMessage::Kind::Shift, 0, pressed};
  return std::nullopt;
}

namespace {
// The mode numbers as reported by others (Session 0, Note 1, Drum 2); one source swaps Note
// and Drum. Unconfirmed on a unit of our own: they are kept here only.
constexpr std::pair<std::uint8_t, DeviceMode> DEVICE_MODES[] = {
    {0x00, DeviceMode::Session}, {0x01, DeviceMode::Note}, {0x02, DeviceMode::Drum}};
constexpr std::uint8_t MODE_REPORT_HEADER[] = {0xF0, 0x47, 0x7F, 0x4F, 0x62, 0x00, 0x01};
}  // namespace

const char* device_mode_name(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::Session:
      return "Session";
    case DeviceMode::Note:
      return "Note";
    case DeviceMode::Drum:
      return "Drum";
  }
  return "Session";
}

std::optional<DeviceMode> decode_device_mode(std::span<const std::uint8_t> message) {
  constexpr std::size_t HEADER = sizeof MODE_REPORT_HEADER;
  // The size is tested first, so back() and the header comparison stay inside the span; a report
  // is 9 bytes long.
  if (message.size() != HEADER + 2 || message.back() != 0xF7 ||
      !std::equal(message.begin(), message.begin() + HEADER, MODE_REPORT_HEADER))
    return std::nullopt;
  for (const auto& [number, mode] : DEVICE_MODES)
    if (message[HEADER] == number) return mode;
  return std::nullopt;
}

FeedbackMessage decode_feedback(std::span<const std::uint8_t> message) {
  FeedbackMessage decoded;
  // The default kind is Ignored, so an early return reports nothing.
  if (message.size() != 3 || message[1] > 0x7F || message[2] > 0x7F) return decoded;
  const int kind = message[0] >> 4;  // any channel
  if (kind != 0x8 && kind != 0x9) return decoded;
  const bool on = kind == 0x9 && message[2] != 0;
  const std::uint8_t note = message[1];
  if (note < PAD_COUNT) {
    decoded.kind = FeedbackMessage::Kind::PadLit;
    decoded.row = 7 - note / GRID_SIZE;
    decoded.col = note % GRID_SIZE;
    decoded.lit = on;
  } else if (button_led_index(note) && (!on || message[2] <= BUTTON_LED_BLINK)) {
    // Velocity limits only a Note On: 90 64 05 stays Ignored, while 80 64 05 turns the LED of note
    // 100 off.
    decoded.kind = FeedbackMessage::Kind::ButtonLed;
    decoded.note = note;
    decoded.value = on ? message[2] : 0;
  }
  return decoded;
}

}  // namespace gridlume
