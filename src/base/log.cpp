// Writing diagnostic lines to the standard error stream.
#include "base/log.h"

#include <cstdio>

namespace gridlume {

void log_to_stderr(const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

void RateLimitedLog::operator()(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (last_ && now - *last_ < interval_) return;
    last_ = now;
  }
  sink_(line);
}

}  // namespace gridlume
