// The OSC messages Gridlume sends and takes, encoded and decoded with oscpack.
//
// Sent:  /gridlume/pad ROW COL LIT (three int32; LIT 1 or 0) for each change of a pad's lit
//        state, and /gridlume/preset NAME (a string) when a preset is applied, before the
//        states of all 64 pads. From the controller's other controls: /gridlume/fader N VALUE
//        (N 0-8 from the left, 8 the master; VALUE 0-127), /gridlume/track N PRESSED and
//        /gridlume/scene N PRESSED (N 0-7; PRESSED 1 or 0), /gridlume/shift PRESSED.
// Taken: /gridlume/preset NAME applies that preset; /gridlume/press ROW COL and
//        /gridlume/release ROW COL act as the pad on the controller would;
//        /gridlume/lit ROW COL LIT sets a pad's lit state as feedback does;
//        /gridlume/color ROW COL R G B sets a pad's colour in the live grid (0-255 each);
//        /gridlume/track N STATE and /gridlume/scene N STATE light a round button (N 0-7,
//        STATE 0 off, 1 on, 2 blink); /gridlume/sync asks for the preset and all 64 states.
//        Numbers may be int32 or floats without a fraction; LIT and STATE also T or F.
// Rows and columns count from 0 at the top-left pad, as the window shows them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "state/pad_state_listener.h"

namespace gridlume {

using OscPacket = std::vector<char>;
// What one UDP datagram can hold: every packet up to this size is taken whole.
constexpr std::size_t OSC_PACKET_LIMIT = 65536;

// The packets telling of one change, in the order they are to be sent.
std::vector<OscPacket> encode_pad_state_change(const PadStateChange& change);

struct OscCommand {
  enum class Kind { ApplyPreset, Press, Release, Sync, SetLit, SetColor, ButtonLed };
  Kind kind = Kind::Press;
  std::string preset;  // ApplyPreset
  int row = 0;         // Press, Release, SetLit, SetColor
  int col = 0;
  bool lit = false;       // SetLit
  PadColor color;         // SetColor
  std::uint8_t note = 0;  // ButtonLed: the button's note, and 0 off, 1 on, 2 blink
  std::uint8_t value = 0;
  friend bool operator==(const OscCommand&, const OscCommand&) = default;
};

// One packet's commands, a bundle's in its order (time tags are not waited for), and why
// anything in it was dropped.
struct DecodedOsc {
  std::vector<OscCommand> commands;
  std::vector<std::string> problems;
};
DecodedOsc decode_osc_packet(std::span<const char> packet);

}  // namespace gridlume
