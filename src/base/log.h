// Diagnostic lines: each is written whole, with its line break, in one call, so lines from
// different threads never mix.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace gridlume {

using LogSink = std::function<void(const std::string& line)>;

// The program's sink: the standard error stream.
void log_to_stderr(const std::string& line);

// Passes on at most one line per interval and drops the others, for what outside programs can
// cause as often as they like. Safe to call from several threads.
class RateLimitedLog {
 public:
  explicit RateLimitedLog(LogSink sink,
                          std::chrono::milliseconds interval = std::chrono::seconds(1))
      : sink_(std::move(sink)), interval_(interval) {}
  void operator()(const std::string& line);

 private:
  LogSink sink_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace gridlume
