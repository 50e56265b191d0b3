// What a pad does besides lighting: actions stored in a preset, each fired on one event of one
// pad (its press or release, or its lit state changing because of a press). Kept as written,
// so that a preset written by hand or by another tool reads back the same.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/overloaded.h"
#include "grid/pad_grid.h"

namespace gridlume {

enum class ActionTrigger { Press, Release, Lit, Dark };

// Starts a program with these arguments (no shell unless the user names one).
struct RunAction {
  std::vector<std::string> arguments;
  friend bool operator==(const RunAction&, const RunAction&) = default;
};

// One OSC message over UDP. An argument is an int32, a float or a string.
using OscArgument = std::variant<std::int32_t, float, std::string>;
struct OscAction {
  std::string to;  // HOST:PORT
  std::string path;
  std::vector<OscArgument> arguments;
  friend bool operator==(const OscAction&, const OscAction&) = default;
};

// One short MIDI message on the port "Gridlume".
struct MidiAction {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const MidiAction&, const MidiAction&) = default;
};

struct HttpAction {
  std::string method;  // "GET" unless written
  std::string url;
  std::string body;
  friend bool operator==(const HttpAction&, const HttpAction&) = default;
};

// A key combination typed into the focused window, such as "ctrl+shift+m".
struct KeysAction {
  std::string keys;
  friend bool operator==(const KeysAction&, const KeysAction&) = default;
};

struct PadAction {
  PadCell pad{};
  ActionTrigger on = ActionTrigger::Press;
  std::variant<RunAction, OscAction, MidiAction, HttpAction, KeysAction> what;
  friend bool operator==(const PadAction&, const PadAction&) = default;
};

// The pads that these actions belong to.
inline PadMask pads_of(std::span<const PadAction> actions) {
  PadMask pads = 0;
  for (const PadAction& action : actions) pads |= pad_bit(action.pad);
  return pads;
}

// Whether the action does something on this computer (starts a program, types keys) rather
// than reach out to others (OSC, MIDI, HTTP).
inline bool acts_here(const PadAction& action) {
  return std::visit(Overloaded{
                        [](const RunAction&) { return true; },
                        [](const OscAction&) { return false; },
                        [](const MidiAction&) { return false; },
                        [](const HttpAction&) { return false; },
                        [](const KeysAction&) { return true; },
                    },
                    action.what);
}

// A preset holds at most this many actions (16 a pad on average); the reader skips the rest.
constexpr std::size_t MAX_PRESET_ACTIONS = 1024;

}  // namespace gridlume
