// The OSC messages Gridlume sends and takes, encoded and decoded with oscpack. OSC_SENT and
// OSC_TAKEN below list them all: --help prints them, and a test holds the README to them.
// Numbers taken may be int32 or floats without a fraction; LIT and STATE also T or F. Rows
// and columns count from 0 at the top-left pad, as the window shows them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "state/pad_state_listener.h"

namespace gridlume {

// One message: its address and its arguments, named as --help and the README name them.
struct OscMessageForm {
  const char* address;
  const char* arguments;
};

// To the --osc-send targets.
inline constexpr OscMessageForm OSC_SENT[] = {
    {"/gridlume/pad", "ROW COL LIT"},  // three int32, LIT 1 or 0: a change of a pad's lit state
    {"/gridlume/preset", "NAME"},      // a preset was applied; the 64 states follow
    {"/gridlume/fader", "N VALUE"},    // N 0-8 from the left, 8 the master; VALUE 0-127
    {"/gridlume/track", "N PRESSED"},  // N 0-7, PRESSED 1 or 0
    {"/gridlume/scene", "N PRESSED"},  // the same
    {"/gridlume/shift", "PRESSED"},
};

// On the --osc-listen port. Another command is added here, decoded in decode_osc_packet and
// carried out in osc_input.cpp.
inline constexpr OscMessageForm OSC_TAKEN[] = {
    {"/gridlume/preset", "NAME"},    // applies that preset as the tray does
    {"/gridlume/press", "ROW COL"},  // as the pad on the controller
    {"/gridlume/release", "ROW COL"},
    {"/gridlume/lit", "ROW COL LIT"},      // a pad's lit state, as feedback sets it
    {"/gridlume/color", "ROW COL R G B"},  // a pad's colour in the live grid, 0-255 each
    {"/gridlume/track", "N STATE"},        // a round button's LED: 0 off, 1 on, 2 blink
    {"/gridlume/scene", "N STATE"},
    {"/gridlume/sync", ""},      // the active preset and all 64 states again
    {"/gridlume/tempo", "BPM"},  // the tempo that blinking and pulsing pads follow, 20-400
};

using OscPacket = std::vector<char>;
// What one UDP datagram can hold: every packet up to this size is taken whole.
constexpr std::size_t OSC_PACKET_LIMIT = 65536;

// The packets telling of one change, in the order they are to be sent.
std::vector<OscPacket> encode_pad_state_change(const PadStateChange& change);

struct OscCommand {
  enum class Kind { ApplyPreset, Press, Release, Sync, SetLit, SetColor, ButtonLed, SetTempo };
  Kind kind = Kind::Press;
  std::string preset;  // ApplyPreset
  int row = 0;         // Press, Release, SetLit, SetColor
  int col = 0;
  bool lit = false;  // SetLit
  PadColor color;    // SetColor
  int button =
      0;  // ButtonLed: the button's place (track 0-7, scene 8-15), and 0 off, 1 on, 2 blink
  std::uint8_t value = 0;
  double bpm = 0;  // SetTempo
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
