// The system's own words for an error code.
#pragma once

#include <string>

namespace gridlume {

// The system's message for an error code (errno, or GetLastError on Windows), then
// " (os error N)".
std::string os_error_text(int code);

}  // namespace gridlume
