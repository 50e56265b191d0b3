// Types key combinations into the window that has the keyboard focus, as if the user had:
// XTest on X11, SendInput on Windows.
#pragma once

#include <memory>

#include "base/result.h"
#include "presets/key_combination.h"

namespace gridlume {

class KeySender {
 public:
  KeySender();
  ~KeySender();
  KeySender(const KeySender&) = delete;
  KeySender& operator=(const KeySender&) = delete;

  // Presses the modifiers, then the key, and lets them go in reverse order. Fails when keys
  // cannot be sent here (no display, a Wayland session without X), or the key has no code on
  // this keyboard.
  Status send(const KeyCombination& keys);
  // Keys cannot be sent here at all (no X display): said once, not for every key.
  bool unavailable() const { return unavailable_; }

 private:
  struct Display;
  std::unique_ptr<Display> display_;
  bool unavailable_ = false;
};

}  // namespace gridlume
