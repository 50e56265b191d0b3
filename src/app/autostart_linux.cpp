// Start at login on Linux desktops: "gridlume.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), the folder desktops read the programs to start at login from.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/autostart.h"

namespace gridlume {

namespace {

std::filesystem::path autostart_folder() {
  // A relative XDG_CONFIG_HOME is ignored and the folder under HOME is used. With HOME unset as
  // well, the path starts at the current directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".config" / "autostart";
}

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped
// (once for the quoting, once more for the string value), and % doubled.
std::string exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // Two backslashes reach the file: $ becomes \\$, which the string value reads as \$ and the
      // quoting as $.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // Four backslashes reach the file for one: the string value halves them to two, the quoting
      // to one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      // A single % would start a field code such as %f.
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

// For the program /opt/g and the arguments --preset and "A B", the line reads Exec="/opt/g"
// --hidden "--preset" "A B", so a name with spaces stays one argument.
std::string autostart_desktop_entry(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  std::string exec = exec_argument(program) + " --hidden";
  for (const std::string& argument : arguments) exec += " " + exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Gridlume\n"
         "Comment=APC mini mk2 pads as a light-and-button surface\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::string> set_autostart(bool on, const std::vector<std::string>& arguments) {
  const std::filesystem::path file = autostart_folder() / "gridlume.desktop";
  std::error_code error;
  if (!on) {
    // Removing a file that does not exist is no error, so switching off twice succeeds.
    std::filesystem::remove(file, error);
    if (error) return fail(file.string() + ": " + error.message());
    return file.string();
  }
  // The link gives the absolute path of the running program, whatever folder or name it was
  // started with.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("the program's own path is unknown: " + error.message());
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail(file.parent_path().string() + ": " + error.message());
  // The entry is written beside its final place and then renamed over it. Both names are in one
  // folder, so the rename replaces the old entry in one step and a failed write leaves that entry
  // as it was.
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << autostart_desktop_entry(program.string(), arguments);
    // Flushing first brings out errors of buffered writes, such as a full disk. The block then
    // closes the stream before the rename.
    if (!out.flush()) return fail(temporary.string() + ": cannot be written");
  }
  std::filesystem::rename(temporary, file, error);
  if (error) return fail(file.string() + ": " + error.message());
  return file.string();
}

}  // namespace gridlume
