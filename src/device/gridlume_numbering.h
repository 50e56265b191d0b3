// Gridlume's own numbering of pads, buttons and faders, which its MIDI ports ("Gridlume",
// "Gridlume in") speak whatever controller is connected: the APC mini mk2's, so that peers set
// up for that controller keep working with any other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "device/controller_profile.h"

namespace gridlume {

// Pads count from the bottom-left: note = (7 - row) * 8 + column.
std::uint8_t gridlume_pad_note(PadCell cell);
std::optional<PadCell> gridlume_pad_at(std::uint8_t note);
// Track buttons are notes 100-107, scene buttons 112-119.
std::uint8_t gridlume_button_note(int button);
std::optional<int> gridlume_button_at(std::uint8_t note);
// A fader (control changes 48-56), a track or scene button or Shift (note 122), on any
// channel; none for anything else.
std::optional<ControlMessage> decode_gridlume_control(std::span<const std::uint8_t> message);
// The message for this control, on channel 1 (as the APC mini mk2 sends it): a button pressed
// is a Note On with velocity 127, released a Note Off.
std::array<std::uint8_t, 3> gridlume_control_message(const ControlMessage& control);

}  // namespace gridlume
