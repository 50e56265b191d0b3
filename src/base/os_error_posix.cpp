/*
 * Copies strerror's text at once, since a later call may overwrite it.
 */
#include <cstring>

#include "base/os_error.h"

namespace gridlume {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace gridlume
