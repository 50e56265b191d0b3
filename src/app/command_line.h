// What the program was asked on its command line. With no arguments it is the plain editor;
// every option is an addition on top of that.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace gridlume {

struct CommandLine {
  bool hidden = false;                // start in the tray with the window hidden
  std::optional<std::string> preset;  // apply this preset, here or in the running copy
  bool list_presets = false;
  bool version = false;
  bool help = false;
  std::optional<bool> autostart;  // start at login: on or off
};

// The arguments after the program's name, as UTF-8. Fails with a one-line message.
Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usage_text();

}  // namespace gridlume
