// Starting at login, hidden in the tray. One implementation per platform (autostart_linux.cpp:
// an XDG autostart entry; autostart_windows.cpp: the user's Run key).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace gridlume {

// Why start at login could not be changed: `refused` when what was asked cannot be written
// (a value the setting cannot hold, no place to keep it, something else in its place), else a
// failure of the system.
struct AutostartProblem {
  bool refused = false;
  std::string text;
};

// Makes this program start with --hidden and `arguments` when the user logs in, or stops
// that. Returns where the setting lives, for the confirmation line.
Result<std::string, AutostartProblem> set_autostart(bool on,
                                                    const std::vector<std::string>& arguments = {});

// This program's own file, which the start at login runs.
Result<std::filesystem::path> own_program();

// Whether `program` lies in a CMake build folder (a CMakeCache.txt beside it), where a rebuild
// or `make clean` takes it away from a start at login that names it.
bool in_build_folder(const std::filesystem::path& program);

#ifdef _WIN32
// The command the Run key holds: `program` (a full path) and --hidden, then `arguments`, each
// quoted so that Windows' command-line parsing gives them back unchanged.
std::wstring autostart_command(const std::wstring& program,
                               const std::vector<std::string>& arguments = {});
#else
// The desktop entry for an autostart at login of `program` (an absolute path). Fails for a
// value that a desktop entry cannot hold: a line break, or text that is not UTF-8.
Result<std::string> autostart_desktop_entry(const std::string& program,
                                            const std::vector<std::string>& arguments = {});
#endif

}  // namespace gridlume
