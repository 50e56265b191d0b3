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

void append_channel(MidiMessage& message, std::uint8_t value) {
  message.push_back(value >> 7);
  message.push_back(value & 0x7F);
}
}  // namespace

std::vector<MidiMessage> build_led_messages(std::span<const LedEntry> entries) {
  std::vector<MidiMessage> messages;
  for (std::size_t start = 0; start < entries.size(); start += MAX_PADS_PER_MESSAGE) {
    const auto chunk =
        entries.subspan(start, std::min(MAX_PADS_PER_MESSAGE, entries.size() - start));
    const std::size_t data_length = BYTES_PER_PAD * chunk.size();
    MidiMessage message(std::begin(RGB_HEADER), std::end(RGB_HEADER));
    message.reserve(8 + data_length);
    message.push_back(static_cast<std::uint8_t>(data_length >> 7));
    message.push_back(static_cast<std::uint8_t>(data_length & 0x7F));
    for (const LedEntry& entry : chunk) {
      message.push_back(entry.note);  // a range of one pad: first and last are the same note
      message.push_back(entry.note);
      append_channel(message, entry.r);
      append_channel(message, entry.g);
      append_channel(message, entry.b);
    }
    message.push_back(SYSEX_END);
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<MidiMessage> led_clear_messages() {
  std::vector<MidiMessage> messages;
  messages.reserve(PAD_COUNT + 16);
  for (const std::uint8_t note : PAD_NOTES) messages.push_back({PAD_LED_STATUS, note, 0x00});
  for (std::uint8_t note = 100; note <= 107; ++note)
    messages.push_back({BUTTON_LED_STATUS, note, 0x00});
  for (std::uint8_t note = 112; note <= 119; ++note)
    messages.push_back({BUTTON_LED_STATUS, note, 0x00});
  return messages;
}

MidiMessage pad_state_message(const PadState& state) {
  const std::uint8_t note = PAD_NOTES[state.row * GRID_SIZE + state.col];
  if (state.lit) return {0x90, note, 0x7F};
  return {0x80, note, 0x00};
}

}  // namespace gridlume
