// The command line and the standard streams as the program sees them on each platform
// (arguments_posix.cpp, arguments_windows.cpp).
#pragma once

#include <string>
#include <vector>

namespace gridlume {

// The arguments after the program's name, as UTF-8 (on Windows from the wide command line).
std::vector<std::string> program_arguments(int argc, char** argv);

// Lets a windowed program print to the console it was started from, when its output goes
// nowhere else (Windows); elsewhere there is nothing to do.
void attach_parent_console();

}  // namespace gridlume
