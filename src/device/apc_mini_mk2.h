// The Akai APC mini mk2's numbering, which Gridlume's own MIDI port also speaks whatever
// controller is connected (peers set up for it keep working), and its LED messages as bytes,
// for the tests that check them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/controller_profile.h"

namespace gridlume {

// Pads count from the bottom-left: note = (7 - row) * 8 + column.
std::uint8_t apc_pad_note(PadCell cell);
std::optional<PadCell> apc_pad_at(std::uint8_t note);
// Track buttons are notes 100-107, scene buttons 112-119.
std::uint8_t apc_button_note(int button);
std::optional<int> apc_button_at(std::uint8_t note);
// A fader (control changes 48-56), a track or scene button or Shift (note 122), on any
// channel; none for anything else.
std::optional<ControlMessage> apc_decode_control(std::span<const std::uint8_t> message);
// The message the APC mini mk2 would send for this control, on channel 1: a button pressed is
// a Note On with velocity 127, released a Note Off.
std::array<std::uint8_t, 3> apc_control_message(const ControlMessage& control);

using MidiMessage = std::vector<std::uint8_t>;
// The RGB SysEx for these pads, at most 32 per message.
std::vector<MidiMessage> apc_led_messages(std::span<const LedEntry> entries);
// 80 note-ons with velocity 0: the 64 pads (channel 7) then the 16 button LEDs (channel 1).
std::vector<MidiMessage> apc_clear_messages();

}  // namespace gridlume
