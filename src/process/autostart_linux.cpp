// Start at login on Linux desktops: "gridlume.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), the folder desktops read the programs to start at login from.
//
// The entry is written to a temporary file made anew (never through a link someone left
// there) and renamed into place; turning it off removes only an entry Gridlume wrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/text.h"
#include "process/autostart.h"

namespace gridlume {

namespace {

constexpr const char* ENTRY_NAME = "gridlume.desktop";
// How every entry Gridlume writes begins.
constexpr std::string_view ENTRY_HEAD = "[Desktop Entry]\nType=Application\nName=Gridlume\n";

Failure<AutostartProblem> refuse(std::string text) {
  return fail_with(AutostartProblem{true, std::move(text)});
}
Failure<AutostartProblem> failure(std::string text) {
  return fail_with(AutostartProblem{false, std::move(text)});
}

Result<std::filesystem::path> autostart_folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::filesystem::path(config) / "autostart";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".config" / "autostart";
  return fail("neither HOME nor XDG_CONFIG_HOME names a folder to keep it in");
}

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped
// (once for the quoting, once more for the string value), and % doubled.
std::string exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// A line of a desktop entry holds no line break, and the file is UTF-8.
Status expressible(const std::string& value) {
  if (value.find_first_of("\n\r") != std::string::npos)
    return fail(single_quoted(printable(value)) +
                " holds a line break, which a desktop entry cannot");
  if (!is_valid_utf8(value))
    return fail(single_quoted(printable(value)) +
                " is not UTF-8 text, which a desktop entry needs");
  return success();
}

bool written_by_gridlume(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(ENTRY_HEAD.size(), '\0');
  return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == ENTRY_HEAD;
}

Result<std::string, AutostartProblem> remove_entry(const std::filesystem::path& file) {
  struct stat status;
  if (::lstat(file.c_str(), &status) != 0) {
    if (errno == ENOENT) return file.string();
    return failure(file.string() + ": " + std::strerror(errno));
  }
  if (!S_ISREG(status.st_mode) || !written_by_gridlume(file))
    return refuse(file.string() + " is not an entry Gridlume wrote; it is left as it is");
  if (::unlink(file.c_str()) != 0) return failure(file.string() + ": " + std::strerror(errno));
  return file.string();
}

// Writes `contents` to a temporary file of its own in the entry's folder, then renames it over
// the entry (replacing a link there, never writing through it).
Result<std::string, AutostartProblem> write_entry(const std::filesystem::path& file,
                                                  const std::string& contents) {
  std::string temporary = (file.parent_path() / ".gridlume.desktop.XXXXXX").string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failure(temporary + ": " + std::strerror(errno));
  bool written = ::fchmod(fd, 0644) == 0;
  for (std::string_view rest = contents; written && !rest.empty();) {
    const ssize_t count = ::write(fd, rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    written = count > 0;
    if (written) rest.remove_prefix(static_cast<std::size_t>(count));
  }
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written) {
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return failure(temporary + ": " + why);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    const std::string text = file.string() + ": " + std::strerror(error);
    if (error == EISDIR) return refuse(text);
    return failure(text);
  }
  return file.string();
}

}  // namespace

Result<std::string> autostart_desktop_entry(const std::string& program,
                                            const std::vector<std::string>& arguments) {
  if (const Status usable = expressible(program); !usable)
    return fail("the program's path " + usable.error());
  std::string exec = exec_argument(program) + " --hidden";
  for (const std::string& argument : arguments) {
    if (const Status usable = expressible(argument); !usable) return fail(usable.error());
    exec += ' ';
    exec += exec_argument(argument);
  }
  return std::string(ENTRY_HEAD) +
         "Comment=APC mini mk2 pads as a light-and-button surface\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<std::filesystem::path> own_program() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("the program's own path is unknown: " + error.message());
  return program;
}

Result<std::string, AutostartProblem> set_autostart(bool on,
                                                    const std::vector<std::string>& arguments) {
  const Result<std::filesystem::path> folder = autostart_folder();
  if (!folder) return refuse(folder.error());
  const std::filesystem::path file = folder.value() / ENTRY_NAME;
  if (!on) return remove_entry(file);

  const Result<std::filesystem::path> program = own_program();
  if (!program) return failure(program.error());
  const Result<std::string> entry = autostart_desktop_entry(program.value().string(), arguments);
  if (!entry) return refuse(entry.error());
  std::error_code error;
  std::filesystem::create_directories(folder.value(), error);
  if (error) return failure(folder.value().string() + ": " + error.message());
  return write_entry(file, entry.value());
}

}  // namespace gridlume
