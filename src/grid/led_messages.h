// The APC mini mk2's LED messages (RGB colour SysEx and the clear sequence sent on connect),
// and the pad-state notes forwarded to other programs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "grid/pad_grid.h"

namespace gridlume {

using MidiMessage = std::vector<std::uint8_t>;
using ShortMessage = std::array<std::uint8_t, 3>;

constexpr std::size_t MAX_PADS_PER_MESSAGE = 32;
// The SysEx header and length (7 bytes), 8 bytes per pad, and its end.
constexpr std::size_t MAX_LED_MESSAGE_BYTES = 8 + 8 * MAX_PADS_PER_MESSAGE;

// One SysEx per at most 32 entries, in entry order; no entries give no message. Each is built
// in place and handed to `send` before the next: nothing is allocated.
template <class Send>
void send_led_messages(std::span<const LedEntry> entries, Send&& send);

std::vector<MidiMessage> build_led_messages(std::span<const LedEntry> entries);

// 80 note-ons with velocity 0: the 64 pads (channel 7) then the 16 button LEDs (channel 1).
std::vector<MidiMessage> led_clear_messages();

// What other programs get on MIDI for a pad's lit state: on channel 1, at the pad's own note,
// Note On velocity 127 when it is lit, Note Off when it is dark.
ShortMessage pad_state_message(const PadState& state);

// Builds one LED SysEx of at most 32 entries into `message`; returns its length.
std::size_t led_message(std::span<const LedEntry> entries,
                        std::array<std::uint8_t, MAX_LED_MESSAGE_BYTES>& message);

template <class Send>
void send_led_messages(std::span<const LedEntry> entries, Send&& send) {
  std::array<std::uint8_t, MAX_LED_MESSAGE_BYTES> message;
  for (std::size_t start = 0; start < entries.size(); start += MAX_PADS_PER_MESSAGE) {
    const auto chunk =
        entries.subspan(start, std::min(MAX_PADS_PER_MESSAGE, entries.size() - start));
    send(std::span<const std::uint8_t>(message.data(), led_message(chunk, message)));
  }
}

}  // namespace gridlume
