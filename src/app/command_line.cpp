/*
 * Turns the argument list into a CommandLine in one pass from left to right, stopping with a
 * message at the first argument it cannot accept. An option is split into a name and perhaps an
 * attached value, and the name then picks the branch that sets a field. Nothing is carried out
 * here, and when an option is repeated the last value wins.
 */
#include "app/command_line.h"

namespace gridlume {

Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // The option's value: the next argument, or the part after "=".
    std::optional<std::string> value;
    std::string name = option;
    // Only the first "=" splits, so "--preset=A=B" gives the value "A=B".
    if (const std::size_t equals = option.find('=');
        option.starts_with("--") && equals != std::string::npos) {
      name = option.substr(0, equals);
      value = option.substr(equals + 1);
    }
    // Taking the next argument moves i forward, so the loop does not read it again as an option.
    // Whatever follows is taken as it is: "--preset --hidden" asks for a preset named "--hidden".
    const auto take_value = [&]() -> Result<std::string> {
      if (value) return *value;
      if (i + 1 >= arguments.size()) return fail("option " + name + " needs a value");
      return arguments[++i];
    };
    // An attached value is refused for a plain switch: "--hidden=yes" falls through to the unknown
    // option message.
    if (name == "--hidden" && !value) {
      line.hidden = true;
    } else if (name == "--list-presets" && !value) {
      line.list_presets = true;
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
      // "off" stores false, which differs from the empty optional left when the option is absent.
      line.autostart = setting.value() == "on";
    } else {
      return fail("unknown option '" + option + "' (see --help)");
    }
  }
  return line;
}

std::string usage_text() {
  return "Usage: gridlume [OPTION]...\n"
         "Paints and plays the pads of an APC mini mk2. With no option, opens the editor window\n"
         "(or, when Gridlume already runs, shows its window).\n"
         "\n"
         "  --hidden           start in the system tray with the window hidden\n"
         "  --preset NAME      apply the preset NAME (in the running Gridlume, if there is one)\n"
         "  --list-presets     print the names of the stored presets, one per line\n"
         "  --autostart on|off start Gridlume hidden in the tray at login, or stop doing so\n"
         "  --version          print the version\n"
         "  --help             print this help\n";
}

}  // namespace gridlume
