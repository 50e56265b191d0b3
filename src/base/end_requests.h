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
  // On POSIX, requests made from here until listen() wait for it (the signals are blocked in
  // this thread and the threads it starts): work before listen() may start threads (the
  // window system's). On Windows they end the process, as they would any program's.
  static void hold();
  virtual ~EndRequests() = default;
};

}  // namespace gridlume
