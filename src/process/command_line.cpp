#include "process/command_line.h"

#include <span>
#include <string_view>

#include "base/text.h"
#include "device/device_link.h"
#include "osc/osc_messages.h"

namespace gridlume {

Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // The option's value: the next argument, or the part after "=".
    std::optional<std::string> value;
    std::string name = option;
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      name = option.substr(0, equals);
      value = option.substr(equals + 1);
    }
    const auto take_value = [&]() -> Result<std::string> {
      if (value) return *value;
      if (i + 1 >= arguments.size()) return fail("option " + name + " needs a value");
      return arguments[++i];
    };
    if (name == "--hidden" && !value) {
      line.hidden = true;
    } else if (name == "--list-presets" && !value) {
      line.list_presets = true;
    } else if (name == "--quit" && !value) {
      line.quit = true;
    } else if (name == "--version" && !value) {
      line.version = true;
    } else if ((name == "--help" || name == "-h") && !value) {
      line.help = true;
    } else if (name == "--preset") {
      Result<std::string> preset = take_value();
      if (!preset) return fail(preset.error());
      line.preset = preset.value();
    } else if (name == "--autostart") {
      Result<std::string> setting = take_value();
      if (!setting) return fail(setting.error());
      if (setting.value() != "on" && setting.value() != "off")
        return fail("--autostart takes on or off, not '" + setting.value() + "'");
      line.autostart = setting.value() == "on";
    } else if (name == "--forward-port" || name == "--feedback-port") {
      Result<std::string> port = take_value();
      if (!port) return fail(port.error());
      if (port.value().empty()) return fail(name + " needs a port name");
      if (matches_device_name(port.value()))
        return fail(name + " '" + printable(port.value()) + "' is the controller's own port");
      if (is_own_port_name(port.value()))
        return fail(name + " '" + printable(port.value()) +
                    "' is a port of Gridlume's own: what it sends would come back in");
      (name == "--forward-port" ? line.forward_port : line.feedback_port) = port.value();
    } else if (name == "--no-forward" && !value) {
      line.no_forward = true;
    } else if (name == "--preset-buttons" && !value) {
      line.preset_buttons = true;
    } else if (name == "--osc-runs-programs" && !value) {
      line.osc_runs_programs = true;
    } else if (name == "--osc-send" || name == "--osc-listen") {
      Result<std::string> text = take_value();
      if (!text) return fail(text.error());
      const Result<OscEndpoint> endpoint = name == "--osc-send"
                                               ? parse_osc_destination(text.value())
                                               : parse_osc_listen(text.value());
      if (!endpoint) return fail(name + ": " + endpoint.error());
      if (name == "--osc-send") {
        line.osc_send.push_back(endpoint.value());
      } else {
        line.osc_listen = endpoint.value();
      }
    } else {
      return fail("unknown option '" + option + "' (see --help)");
    }
  }
  if (line.forward_port && line.no_forward)
    return fail("--forward-port and --no-forward cannot go together");
  if (line.quit &&
      (line.hidden || line.preset || line.autostart || !startup_arguments(line).empty()))
    return fail("--quit goes with no other option");
  return line;
}

std::vector<std::string> startup_arguments(const CommandLine& line) {
  std::vector<std::string> arguments;
  if (line.forward_port) arguments.insert(arguments.end(), {"--forward-port", *line.forward_port});
  if (line.no_forward) arguments.push_back("--no-forward");
  if (line.feedback_port)
    arguments.insert(arguments.end(), {"--feedback-port", *line.feedback_port});
  for (const OscEndpoint& target : line.osc_send)
    arguments.insert(arguments.end(), {"--osc-send", target.text()});
  if (line.osc_listen) arguments.insert(arguments.end(), {"--osc-listen", line.osc_listen->text()});
  if (line.preset_buttons) arguments.push_back("--preset-buttons");
  if (line.osc_runs_programs) arguments.push_back("--osc-runs-programs");
  return arguments;
}

namespace {

// "  out: /gridlume/pad ROW COL LIT, …", wrapped under its label as the help's lines are.
std::string listed(std::string_view label, std::span<const OscMessageForm> forms) {
  constexpr std::size_t WIDTH = 88;
  std::string text, line(label);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    std::string item = forms[i].address;
    // Looks at the first character, so arguments must point to a string; an empty one leaves the
    // address without a trailing space.
    if (*forms[i].arguments) item.append(" ").append(forms[i].arguments);
    if (i + 1 < forms.size()) item += ',';
    // The 1 is the space before the item: at 80 characters, an item of 7 still fits (80 + 1 + 7 =
    // 88) and one of 8 wraps. The comma is already part of the item. The first test keeps an item
    // too long for any line beside its label or indent, instead of leaving an empty line before
    // it.
    if (line.size() > label.size() && line.size() + 1 + item.size() > WIDTH) {
      text += line + "\n";
      // Blanks as wide as the label keep the wrapped items in the column of the first one.
      line.assign(label.size(), ' ');
    } else if (line.size() > label.size()) {
      line += ' ';
    }
    line += item;
  }
  return text + line + "\n";
}

}  // namespace

std::string usage_text() {
  return "Usage: gridlume [OPTION]...\n"
         "Paints and plays the pads of an APC mini mk2, a Launchpad Mini MK3 or a Launchpad X.\n"
         "With no option, opens the editor window (or, when Gridlume already runs, shows its\n"
         "window).\n"
         "\n"
         "  --hidden                 start in the system tray with the window hidden\n"
         "  --preset NAME            apply the preset NAME (in the running Gridlume, if there\n"
         "                           is one); exit status 2 when no preset has that name\n"
         "  --list-presets           print the names of the stored presets, one per line\n"
         "  --quit                   end the running Gridlume and wait until it has ended;\n"
         "                           exit status 3 when none runs\n"
         "  --autostart on|off       start Gridlume hidden in the tray at login, or stop doing\n"
#ifdef _WIN32
         "                           so (the value Gridlume of HKCU\\...\\CurrentVersion\\Run)\n"
#else
         "                           so (gridlume.desktop in ~/.config/autostart)\n"
#endif
         "  --preset-buttons         Shift + scene button k (1 at the top) applies the k-th\n"
         "                           preset (a Launchpad: the scene button alone); the scene\n"
         "                           buttons show which of the first eight is active\n"
         "\n"
         "For other programs (given with --autostart on, these are kept for the start at\n"
         "login too):\n"
#ifdef _WIN32
         "  --forward-port NAME      send pad states, and pass on the faders and buttons, to\n"
         "                           the MIDI output port NAME (a loopback driver's); without\n"
         "                           it nothing is sent\n"
         "  --feedback-port NAME     take pad states and button LEDs from the MIDI input port\n"
         "                           NAME\n"
#else
         "  --forward-port NAME      send pad states, and pass on the faders and buttons, to\n"
         "                           the MIDI output port NAME instead of the port 'Gridlume'\n"
         "                           that Gridlume makes for them\n"
         "  --feedback-port NAME     take pad states and button LEDs from the MIDI port NAME\n"
         "                           instead of the port 'Gridlume in' that Gridlume makes\n"
#endif
         "  --no-forward             no MIDI ports of Gridlume's own ('Gridlume', 'Gridlume in')\n"
         "  --osc-send HOST:PORT     send pad states and the controller's faders and buttons as\n"
         "                           OSC over UDP (may be given more than once)\n"
         "  --osc-listen [ADDR:]PORT take OSC commands on UDP PORT of 127.0.0.1 (or ADDR).\n"
         "                           Anyone who can reach ADDR may send them: there is no\n"
         "                           password.\n"
         "  --osc-runs-programs      a press over OSC also fires the pads' run and keys actions\n"
         "                           (by default only osc, midi and http): any program of any\n"
         "                           user on this computer can send to 127.0.0.1\n"
         "\n"
         "  --version                print the version\n"
         "  --help                   print this help\n"
         "\n"
         "MIDI, numbered as the APC mini mk2 whatever the controller: a pad's state goes out on\n"
         "channel 1 at the pad's note (0 at the bottom-left, 63 at the top-right): Note On\n"
         "velocity 127 when it lights, Note Off when it goes dark. Everything else the\n"
         "controller sends is passed on (a Launchpad's track and scene buttons as the APC's\n"
         "notes 100-107 and 112-119). Feedback: Note On (velocity above 0) or Note Off at a\n"
         "pad's note lights or darkens it; Note On at a round button's note (100-107,\n"
         "112-119) sets its LED: velocity 0 off, 1 on, 2 blink.\n"
         "OSC: rows and columns count from 0 at the top-left pad.\n" +
         listed("  out: ", OSC_SENT) + listed("  in:  ", OSC_TAKEN);
}

}  // namespace gridlume
