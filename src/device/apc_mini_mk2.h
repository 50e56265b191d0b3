// The Akai APC mini mk2's LED messages as bytes, for the tests that check them. Its numbering
// is Gridlume's own (device/gridlume_numbering.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/controller_profile.h"
#include "device/gridlume_numbering.h"

namespace gridlume {

using MidiMessage = std::vector<std::uint8_t>;
// The RGB SysEx for these pads, at most 32 per message.
std::vector<MidiMessage> apc_led_messages(std::span<const LedEntry> entries);
// 80 note-ons with velocity 0: the 64 pads (channel 7) then the 16 button LEDs (channel 1).
std::vector<MidiMessage> apc_clear_messages();

}  // namespace gridlume
