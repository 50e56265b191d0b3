// The system asking the whole process to end (a session that logs out, `kill`, Ctrl+C in a
// terminal). One implementation per platform: end_requests_posix.cpp (SIGTERM, SIGINT,
// SIGHUP), end_requests_windows.cpp (the console's close, logoff and shutdown events).
#pragma once

#include <functional>
#include <memory>

namespace gridlume {

class EndRequests {
 public:
  // Calls `on_end` on a thread of its own for each request, until destroyed. On POSIX it must
  // be made before any other thread starts: the signals are left to its thread alone.
  static std::unique_ptr<EndRequests> listen(std::function<void()> on_end);
  virtual ~EndRequests() = default;
};

}  // namespace gridlume
