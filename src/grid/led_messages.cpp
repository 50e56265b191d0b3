// Byte layout of the RGB LED SysEx (Akai, all devices, APC mini mk2, type 0x24).
#include "grid/led_messages.h"

#include <algorithm>

namespace gridlume {

namespace {
constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t SYSEX_END = 0xF7;
constexpr std::uint8_t RGB_HEADER[] = {SYSEX_START, 0x47, 0x7F, 0x4F, 0x24};
constexpr std::size_t BYTES_PER_PAD = 8;

constexpr std::uint8_t PAD_LED_STATUS = 0x96;     // note-on, channel 7
constexpr std::uint8_t BUTTON_LED_STATUS = 0x90;  // note-on, channel 1

}  // namespace

// Takes at most MAX_PADS_PER_MESSAGE entries: append doesn't check the buffer's end.
// send_led_messages splits longer lists to keep to this.
std::size_t led_message(std::span<const LedEntry> entries,
                        std::array<std::uint8_t, MAX_LED_MESSAGE_BYTES>& message) {
  std::size_t length = 0;
  const auto append = [&](std::uint8_t byte) { message[length++] = byte; };
  // Colour channels go as two 7-bit halves.
  const auto append_channel = [&](std::uint8_t value) {
    // SysEx data bytes must stay below 0x80, so 200 is sent as 1 and 72.
    append(value >> 7);
    append(value & 0x7F);
  };
  for (const std::uint8_t byte : RGB_HEADER) append(byte);
  // Counts the pad data without header or end byte, also in two 7-bit halves: 32 pads are 256
  // bytes, sent as 2 and 0.
  const std::size_t data_length = BYTES_PER_PAD * entries.size();
  append(static_cast<std::uint8_t>(data_length >> 7));
  append(static_cast<std::uint8_t>(data_length & 0x7F));
  for (const LedEntry& entry : entries) {
    append(entry.note);  // a range of one pad: first and last are the same note
    append(entry.note);
    append_channel(entry.r);
    append_channel(entry.g);
    append_channel(entry.b);
  }
  append(SYSEX_END);
  return length;
}

// Copies each message, because send_led_messages reuses one buffer for the next.
std::vector<MidiMessage> build_led_messages(std::span<const LedEntry> entries) {
  std::vector<MidiMessage> messages;
  send_led_messages(entries, [&](std::span<const std::uint8_t> message) {
    messages.emplace_back(message.begin(), message.end());
  });
  return messages;
}

std::vector<MidiMessage> led_clear_messages() {
  std::vector<MidiMessage> messages;
  messages.reserve(PAD_COUNT + 16);
  for (const std::uint8_t note : PAD_NOTES) messages.push_back({PAD_LED_STATUS, note, 0x00});
  // The button LEDs lie in two separate runs of eight notes, 100 to 107 and 112 to 119.
  for (std::uint8_t note = 100; note <= 107; ++note)
    messages.push_back({BUTTON_LED_STATUS, note, 0x00});
  for (std::uint8_t note = 112; note <= 119; ++note)
    messages.push_back({BUTTON_LED_STATUS, note, 0x00});
  return messages;
}

ShortMessage pad_state_message(const PadState& state) {
  // PAD_NOTES is indexed row by row, so the row and column must lie inside the grid.
  const std::uint8_t note = PAD_NOTES[state.row * GRID_SIZE + state.col];
  if (state.lit) return {0x90, note, 0x7F};
  return {0x80, note, 0x00};
}

}  // namespace gridlume
