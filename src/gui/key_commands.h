// What a key press means to the window besides ImGui's own handling: the pad commands.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace gridlume {

struct KeyCommands {
  bool copy = false;
  bool paste = false;
  bool erase = false;
};

// Delete and Backspace clear the selected pads; Ctrl (or the Super key) with C copies them,
// with V pastes. `action` and `mods` are GLFW's.
inline KeyCommands key_commands(int key, int action, int mods) {
  KeyCommands commands;
  if (action != GLFW_PRESS && action != GLFW_REPEAT) return commands;
  const bool command = mods & (GLFW_MOD_CONTROL | GLFW_MOD_SUPER);
  commands.erase = key == GLFW_KEY_DELETE || key == GLFW_KEY_BACKSPACE;
  commands.copy = command && key == GLFW_KEY_C;
  commands.paste = command && key == GLFW_KEY_V;
  return commands;
}

}  // namespace gridlume
