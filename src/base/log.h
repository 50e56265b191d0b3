// Diagnostic lines: each is written whole, with its line break, in one call, so lines from
// different threads never mix.
#pragma once

#include <functional>
#include <string>

namespace gridlume {

using LogSink = std::function<void(const std::string& line)>;

// The program's sink: the standard error stream.
void log_to_stderr(const std::string& line);

}  // namespace gridlume
