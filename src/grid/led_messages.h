// The APC mini mk2's LED messages (RGB colour SysEx and the clear sequence sent on connect),
// and the pad-state notes forwarded to other programs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "grid/pad_grid.h"

namespace gridlume {

using MidiMessage = std::vector<std::uint8_t>;

constexpr std::size_t MAX_PADS_PER_MESSAGE = 32;

// One SysEx per at most 32 entries, in entry order; no entries give no message.
std::vector<MidiMessage> build_led_messages(std::span<const LedEntry> entries);

// 80 note-ons with velocity 0: the 64 pads (channel 7) then the 16 button LEDs (channel 1).
std::vector<MidiMessage> led_clear_messages();

// What other programs get on MIDI for a pad's lit state: on channel 1, at the pad's own note,
// Note On velocity 127 when it is lit, Note Off when it is dark.
MidiMessage pad_state_message(const PadState& state);

}  // namespace gridlume
