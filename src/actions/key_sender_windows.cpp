// Keys go through SendInput, as virtual-key codes: Windows types them into the window that
// has the keyboard focus.
#include <windows.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/key_sender.h"

namespace gridlume {

namespace {

struct VirtualKey {
  WORD code = 0;
  bool extended = false;  // the keys of the navigation block are told apart from the keypad's
  bool shifted = false;   // a character typed with Shift, such as '!'
};

constexpr std::array<std::pair<std::string_view, VirtualKey>, 22> NAMED_KEYS = {{
    {"enter", {VK_RETURN}},
    {"tab", {VK_TAB}},
    {"space", {VK_SPACE}},
    {"escape", {VK_ESCAPE}},
    {"backspace", {VK_BACK}},
    {"delete", {VK_DELETE, true}},
    {"insert", {VK_INSERT, true}},
    {"home", {VK_HOME, true}},
    {"end", {VK_END, true}},
    {"pageup", {VK_PRIOR, true}},
    {"pagedown", {VK_NEXT, true}},
    {"up", {VK_UP, true}},
    {"down", {VK_DOWN, true}},
    {"left", {VK_LEFT, true}},
    {"right", {VK_RIGHT, true}},
    {"printscreen", {VK_SNAPSHOT}},
    {"mute", {VK_VOLUME_MUTE, true}},
    {"volumeup", {VK_VOLUME_UP, true}},
    {"volumedown", {VK_VOLUME_DOWN, true}},
    {"playpause", {VK_MEDIA_PLAY_PAUSE, true}},
    {"nexttrack", {VK_MEDIA_NEXT_TRACK, true}},
    {"prevtrack", {VK_MEDIA_PREV_TRACK, true}},
}};

// None (code 0) when this keyboard layout has no key for the character.
VirtualKey virtual_key(const std::string& key) {
  if (key.size() == 1) {
    const SHORT scan = VkKeyScanW(static_cast<WCHAR>(static_cast<unsigned char>(key[0])));
    if (scan == -1) return {};
    return {static_cast<WORD>(scan & 0xFF), false, (scan & 0x100) != 0};
  }
  if (key[0] == 'f' && key.size() <= 3)
    return {static_cast<WORD>(VK_F1 + std::atoi(key.c_str() + 1) - 1)};
  for (const auto& [name, code] : NAMED_KEYS)
    if (name == key) return code;
  return {};
}

INPUT key_input(VirtualKey key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key.code;
  input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

}  // namespace

struct KeySender::Display {};

KeySender::KeySender() = default;
KeySender::~KeySender() = default;

Status KeySender::send(const KeyCombination& keys) {
  const VirtualKey key = virtual_key(keys.key);
  if (key.code == 0) return fail("the key '" + keys.key + "' is not on this keyboard");
  std::vector<VirtualKey> held;
  if (keys.ctrl) held.push_back({VK_CONTROL});
  if (keys.shift || key.shifted) held.push_back({VK_SHIFT});
  if (keys.alt) held.push_back({VK_MENU});
  if (keys.super) held.push_back({VK_LWIN, true});
  held.push_back(key);
  std::vector<INPUT> inputs;
  for (const VirtualKey& down : held) inputs.push_back(key_input(down, true));
  for (auto up = held.rbegin(); up != held.rend(); ++up) inputs.push_back(key_input(*up, false));
  // Fewer are taken when the focused window belongs to a program with higher rights.
  if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
    return fail("keys were not sent: the focused window does not take them");
  return success();
}

}  // namespace gridlume
