// What the program was asked on its command line. With no arguments it is the plain editor;
// every option is an addition on top of that.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/osc_endpoint.h"
#include "base/result.h"

namespace gridlume {

struct CommandLine {
  bool hidden = false;                // start in the tray with the window hidden
  std::optional<std::string> preset;  // apply this preset, here or in the running copy
  bool list_presets = false;
  bool quit = false;  // end the running copy, waiting until it has ended
  bool version = false;
  bool help = false;
  std::optional<bool> autostart;  // start at login: on or off
  // Pad states for other programs, and commands from them; these take effect when the program
  // starts and go into the autostart entry.
  std::optional<std::string> forward_port;  // an existing MIDI output port to send pad states to
  bool no_forward = false;                  // no MIDI port of our own for pad states
  // An existing MIDI port other programs' feedback comes from, instead of "Gridlume in".
  std::optional<std::string> feedback_port;
  std::vector<OscEndpoint> osc_send;  // each gets every message
  bool preset_buttons = false;        // Shift + a scene button applies a preset
  std::optional<OscEndpoint> osc_listen;
  bool osc_runs_programs = false;  // a press over OSC fires run and keys actions too
};

// The options of `line` that a running copy cannot take over, as arguments again.
std::vector<std::string> startup_arguments(const CommandLine& line);

// The arguments after the program's name, as UTF-8. Fails with a one-line message.
Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

// The text --help prints.
std::string usage_text();

}  // namespace gridlume
