// The Akai APC mini mk2: one MIDI port each way, found by "apc mini" in its name; pads are
// notes 0-63 on any channel, LEDs are lit by an RGB SysEx (Akai, all devices, APC mini mk2,
// type 0x24) and darkened by note-ons with velocity 0.
#include "device/apc_mini_mk2.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "device/gridlume_numbering.h"

namespace gridlume {

namespace {

constexpr std::uint8_t SYSEX_START = 0xF0;
constexpr std::uint8_t SYSEX_END = 0xF7;
constexpr std::uint8_t RGB_HEADER[] = {SYSEX_START, 0x47, 0x7F, 0x4F, 0x24};
constexpr std::size_t BYTES_PER_PAD = 8;
// A full grid of 64 pads therefore takes two messages.
constexpr std::size_t MAX_PADS_PER_MESSAGE = 32;
// The SysEx header and length (7 bytes), 8 bytes per pad, and its end.
constexpr std::size_t MAX_LED_MESSAGE_BYTES = 8 + BYTES_PER_PAD * MAX_PADS_PER_MESSAGE;

constexpr std::uint8_t PAD_LED_STATUS = 0x96;     // note-on, channel 7
constexpr std::uint8_t BUTTON_LED_STATUS = 0x90;  // note-on, channel 1

// The mode numbers as reported by others (Session 0, Note 1, Drum 2); one source swaps Note
// and Drum. Unconfirmed on a unit of our own: they are kept here only.
constexpr std::pair<std::uint8_t, DeviceMode> DEVICE_MODES[] = {
    {0x00, DeviceMode::Session}, {0x01, DeviceMode::Note}, {0x02, DeviceMode::Drum}};
// The mode number and SYSEX_END follow, which makes a report nine bytes long.
constexpr std::uint8_t MODE_REPORT_HEADER[] = {SYSEX_START, 0x47, 0x7F, 0x4F, 0x62, 0x00, 0x01};

// The standard MIDI identity request; a reply has the same layout with 0x02 in place of 0x01,
// followed by the maker's number.
constexpr std::uint8_t IDENTITY_PROBE[] = {0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
constexpr std::uint8_t AKAI = 0x47;

// One RGB SysEx of at most 32 entries into `message`; returns its length.
std::size_t led_message(std::span<const LedEntry> entries,
                        std::array<std::uint8_t, MAX_LED_MESSAGE_BYTES>& message) {
  std::size_t length = 0;
  const auto append = [&](std::uint8_t byte) { message[length++] = byte; };
  // Colour channels go as two 7-bit halves.
  const auto append_channel = [&](std::uint8_t value) {
    append(value >> 7);
    append(value & 0x7F);
  };
  for (const std::uint8_t byte : RGB_HEADER) append(byte);
  const std::size_t data_length = BYTES_PER_PAD * entries.size();
  append(static_cast<std::uint8_t>(data_length >> 7));
  append(static_cast<std::uint8_t>(data_length & 0x7F));
  for (const LedEntry& entry : entries) {
    const std::uint8_t note = gridlume_pad_note(entry.cell);
    append(note);  // a range of one pad: first and last are the same note
    append(note);
    append_channel(entry.r);
    append_channel(entry.g);
    append_channel(entry.b);
  }
  append(SYSEX_END);
  return length;
}

// Cuts the entries into runs of at most 32 and hands each to `send` as a finished message: 40
// entries give one of 32 and one of 8, and no entries give no call. One stack buffer is used again
// for each run, so the span is good only during the call; a `send` that wants to keep the bytes
// must copy them.
template <class Send>
void for_each_led_message(std::span<const LedEntry> entries, Send&& send) {
  std::array<std::uint8_t, MAX_LED_MESSAGE_BYTES> message;
  for (std::size_t start = 0; start < entries.size(); start += MAX_PADS_PER_MESSAGE) {
    const auto chunk =
        entries.subspan(start, std::min(MAX_PADS_PER_MESSAGE, entries.size() - start));
    send(std::span<const std::uint8_t>(message.data(), led_message(chunk, message)));
  }
}

// Accepts only a report of the exact length, header and end byte. A mode number that is not in
// DEVICE_MODES gives none, which `decode` turns into a dropped message.
std::optional<DeviceMode> decode_device_mode(std::span<const std::uint8_t> message) {
  constexpr std::size_t HEADER = sizeof MODE_REPORT_HEADER;
  // The size test comes first so that `back` and the header comparison never read past a short
  // message.
  if (message.size() != HEADER + 2 || message.back() != SYSEX_END ||
      !std::equal(message.begin(), message.begin() + HEADER, MODE_REPORT_HEADER))
    return std::nullopt;
  for (const auto& [number, mode] : DEVICE_MODES)
    if (message[HEADER] == number) return mode;
  return std::nullopt;
}

class ApcMiniMk2 final : public ControllerProfile {
 public:
  std::string_view model_name() const override { return "APC mini mk2"; }
  std::string_view tray_name() const override { return "APC Mini"; }
  bool matches_port(std::string_view port_name) const override {
    return to_lower_unicode(port_name).find("apc mini") != std::string::npos;
  }
  bool has_shift() const override { return true; }

  void take_over(MidiOutput& output) const override {
    for (const MidiMessage& message : apc_clear_messages()) (void)output.send(message);
  }
  void give_back(MidiOutput&) const override {}  // it has no mode of its own to go back to

  ControllerEvent decode(std::span<const std::uint8_t> message) const override {
    ControllerEvent event;
    if (!message.empty() && message[0] == SYSEX_START) {
      const std::optional<DeviceMode> mode = decode_device_mode(message);
      event.kind = mode ? ControllerEvent::Kind::Mode : ControllerEvent::Kind::Dropped;
      if (mode) event.mode = *mode;
      return event;
    }
    // A pad: only the first three bytes are looked at.
    if (message.size() >= 3 && (message[0] >> 4 == 0x8 || message[0] >> 4 == 0x9)) {
      if (const std::optional<PadCell> cell = gridlume_pad_at(message[1])) {
        event.kind = ControllerEvent::Kind::Pad;
        event.cell = *cell;
        event.pressed = message[0] >> 4 == 0x9 && message[2] != 0;  // velocity 0 is a release
        return event;
      }
    }
    if (const std::optional<ControlMessage> control = decode_gridlume_control(message)) {
      event.kind = ControllerEvent::Kind::Control;
      event.control = *control;  // its bytes are Gridlume's numbering already
    }
    return event;
  }

  bool send_leds(MidiOutput& output, std::span<const LedEntry> entries) const override {
    bool sent = true;
    for_each_led_message(entries, [&](std::span<const std::uint8_t> message) {
      if (output.send(message) != SendResult::Sent) sent = false;
    });
    return sent;
  }
  // A Note On on channel 1 at the button's note, the value as velocity.
  bool send_button_led(MidiOutput& output, int button, std::uint8_t value) const override {
    const std::uint8_t message[] = {BUTTON_LED_STATUS, gridlume_button_note(button), value};
    return output.send(message) == SendResult::Sent;
  }

  std::span<const std::uint8_t> identity_request() const override { return IDENTITY_PROBE; }
  bool is_identity_reply(std::span<const std::uint8_t> message) const override {
    // Byte 2, the device ID, is not compared, so a reply is accepted whatever ID it carries.
    return message.size() > 6 && message[0] == SYSEX_START && message[1] == 0x7E &&
           message[3] == 0x06 && message[4] == 0x02 && message[5] == AKAI;
  }
};

}  // namespace

// Built on the first call and kept until the program ends, so pointers to it, such as those in
// controller_profiles, stay valid.
const ControllerProfile& apc_mini_mk2_profile() {
  static const ApcMiniMk2 profile;
  return profile;
}

std::vector<MidiMessage> apc_led_messages(std::span<const LedEntry> entries) {
  std::vector<MidiMessage> messages;
  for_each_led_message(entries, [&](std::span<const std::uint8_t> message) {
    // Copied because the next message overwrites the shared buffer.
    messages.emplace_back(message.begin(), message.end());
  });
  return messages;
}

std::vector<MidiMessage> apc_clear_messages() {
  std::vector<MidiMessage> messages;
  messages.reserve(PAD_COUNT + BUTTON_LED_COUNT);
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row)
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col)
      messages.push_back({PAD_LED_STATUS, gridlume_pad_note({row, col}), 0x00});
  for (int button = 0; button < BUTTON_LED_COUNT; ++button)
    messages.push_back({BUTTON_LED_STATUS, gridlume_button_note(button), 0x00});
  return messages;
}

}  // namespace gridlume
