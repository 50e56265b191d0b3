/*
 * Turns text such as "Ctrl+Shift+M" into modifier flags and one lower-case key name, or into an
 * error. The key is split off first, the modifiers are read from left to right, and the key is
 * checked last, so an unknown modifier is reported before an unknown key. Aliases become one
 * spelling on the way, so "control+esc" and "Ctrl+Escape" compare equal.
 */
#include "presets/key_combination.h"

#include <algorithm>
#include <array>

namespace gridlume {

namespace {

constexpr std::array<std::string_view, 17> NAMED_KEYS = {
    "enter",  "tab",      "space", "escape", "backspace", "delete", "insert",      "home", "end",
    "pageup", "pagedown", "up",    "down",   "left",      "right",  "printscreen", "mute"};
constexpr std::array<std::string_view, 5> MEDIA_KEYS = {"volumeup", "volumedown", "playpause",
                                                        "nexttrack", "prevtrack"};

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

bool is_function_key(std::string_view name) {
  // At most two digits can follow the 'f', so the number below stays under 100.
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return false;
  int number = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // The last test refuses a leading zero: "f1" is a key, "f01" is not.
  return number >= 1 && number <= 24 && name[1] != '0';
}

bool is_key_name(std::string_view name) {
  // Printable ASCII without the space, which has to be written "space".
  if (name.size() == 1) return name[0] > ' ' && name[0] < 0x7F;
  return is_function_key(name) ||
         std::find(NAMED_KEYS.begin(), NAMED_KEYS.end(), name) != NAMED_KEYS.end() ||
         std::find(MEDIA_KEYS.begin(), MEDIA_KEYS.end(), name) != MEDIA_KEYS.end();
}

}  // namespace

Result<KeyCombination> parse_key_combination(std::string_view text) {
  // The key is after the last '+', unless the key is '+' itself ("ctrl++").
  const bool plus_key = text == "+" || text.ends_with("++");
  const std::size_t split = plus_key ? text.size() - 1 : text.rfind('+');
  std::string_view modifiers = split == std::string_view::npos ? "" : text.substr(0, split);
  // In "ctrl++" the split is at 5, which leaves "ctrl+"; dropping the separator gives "ctrl".
  if (plus_key && !modifiers.empty()) modifiers.remove_suffix(1);
  KeyCombination combination;
  while (!modifiers.empty()) {
    const std::size_t end = modifiers.find('+');
    const std::string part = lower(modifiers.substr(0, end));
    if (part == "ctrl" || part == "control") {
      combination.ctrl = true;
    } else if (part == "shift") {
      combination.shift = true;
    } else if (part == "alt") {
      combination.alt = true;
    } else if (part == "super" || part == "win" || part == "meta" || part == "cmd") {
      combination.super = true;
    } else {
      return fail("keys: unknown modifier '" + part + "'");
    }
    modifiers = end == std::string_view::npos ? "" : modifiers.substr(end + 1);
  }
  const std::string key =
      lower(split == std::string_view::npos ? text : text.substr(split + (plus_key ? 0 : 1)));
  // Reached by an empty text or one such as "ctrl+", where nothing follows the separator.
  if (key.empty()) return fail("keys: '" + std::string(text) + "' names no key");
  combination.key = key == "esc" ? "escape" : key == "return" ? "enter" : key;
  if (!is_key_name(combination.key)) return fail("keys: unknown key '" + key + "'");
  return combination;
}

}  // namespace gridlume
