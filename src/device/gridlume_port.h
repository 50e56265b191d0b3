// What Gridlume says and hears on its own MIDI ports ("Gridlume", "Gridlume in"): pad states
// in its own numbering, whatever controller is connected (0 at the bottom-left, 63 at the
// top-right: the APC mini mk2's notes), and other programs' feedback.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "grid/pad_grid.h"

namespace gridlume {

using ShortMessage = std::array<std::uint8_t, 3>;

// On channel 1, at the pad's own note: Note On velocity 127 when it is lit, Note Off when it
// is dark.
ShortMessage pad_state_message(const PadState& state);

// What another program tells Gridlume on its feedback port.
struct FeedbackMessage {
  enum class Kind { PadLit, ButtonLed, Clock, Ignored };
  Kind kind = Kind::Ignored;
  PadCell cell{};  // PadLit
  bool lit = false;
  RemoteLight remote{};    // PadLit: what a Remote pad shows (apc_note_light)
  int button = 0;          // ButtonLed: its place, 0-15
  std::uint8_t value = 0;  // 0 off, 1 on, 2 blink
  enum class Clock { Tick, Start, Continue, Stop };
  Clock clock = Clock::Tick;  // Clock: MIDI clock, 24 ticks a beat
};

// Note On (velocity > 0) or Note Off (or velocity 0) at a pad's note, any channel: that pad's
// lit state, or on a Remote pad the palette colour and light the channel and velocity pick.
// Note On at a button's note with velocity 0-2, or Note Off there: its LED. MIDI clock's
// tick, Start, Continue and Stop. Anything else, including a malformed message, is ignored.
FeedbackMessage decode_feedback(std::span<const std::uint8_t> message);

}  // namespace gridlume
