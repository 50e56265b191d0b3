// A key combination as written in a preset ("ctrl+shift+m"): modifiers and one key, by names
// that read the same on every system; each system's key sender maps the key to its own code.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace gridlume {

struct KeyCombination {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;  // the Windows or Command key
  // A letter, digit or punctuation character, or a name in lower case: f1-f24, enter, tab,
  // space, escape, backspace, delete, insert, home, end, pageup, pagedown, up, down, left,
  // right, printscreen, mute, volumeup, volumedown, playpause, nexttrack, prevtrack.
  std::string key;
  friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// Names are read without regard to case; "control", "win", "meta" and "cmd", "esc" and
// "return" are taken too.
Result<KeyCombination> parse_key_combination(std::string_view text);

}  // namespace gridlume
