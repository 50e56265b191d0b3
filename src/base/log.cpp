// Writing diagnostic lines to the standard error stream.
#include "base/log.h"

#include <cstdio>

namespace gridlume {

void log_to_stderr(const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

}  // namespace gridlume
