// A pad's action as the ACTIONS editor shows it: one text field per part, so a half-typed
// entry stays as typed until it is valid. A program and its arguments, OSC arguments and MIDI
// bytes are words separated by spaces, a word with spaces in double quotes ("two words").
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "presets/pad_action.h"

namespace gridlume {

enum class ActionKind { Run, Osc, Midi, Http, Keys };
constexpr std::array<std::string_view, 5> ACTION_KIND_NAMES = {"run", "osc", "midi", "http",
                                                               "keys"};
constexpr std::array<std::string_view, 4> ACTION_TRIGGER_NAMES = {"press", "release", "lit",
                                                                  "dark"};

struct ActionFields {
  ActionTrigger on = ActionTrigger::Press;
  ActionKind kind = ActionKind::Run;
  std::string command;                     // run
  std::string to, path, arguments;         // osc
  std::string bytes;                       // midi, e.g. "176 20 127"
  std::string method = "POST", url, body;  // http
  std::string keys;                        // keys
  friend bool operator==(const ActionFields&, const ActionFields&) = default;
};

ActionFields fields_of(const PadAction& action);
// The action the fields describe for `pad`, or why they describe none (the preset file's own
// rules, and an unclosed quote or a word that is not a number where one is wanted).
Result<PadAction> action_of(const ActionFields& fields, PadCell pad);

}  // namespace gridlume
