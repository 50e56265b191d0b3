// End requests on Windows: the console control events (Ctrl+C, Ctrl+Break, closing the
// console, logoff, shutdown), which the system delivers on a thread of its own. A windowed
// program without a console gets none of them. Only one listener is kept: the system's
// handler list belongs to the process.
#include <windows.h>

#include <mutex>

#include "base/end_requests.h"

namespace gridlume {

namespace {

std::mutex listener_mutex;
std::function<void()> listener;  // the process's one listener, as the console's API has it

BOOL WINAPI on_console_event(DWORD) {
  std::function<void()> act;
  {
    std::lock_guard lock(listener_mutex);
    act = listener;
  }
  if (!act) return FALSE;
  act();
  return TRUE;
}

class ConsoleEvents final : public EndRequests {
 public:
  ~ConsoleEvents() override {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard lock(listener_mutex);
    listener = nullptr;
  }
};

}  // namespace

// Before listen(), the console's events end the process as they do any program's: nothing
// has been started that needs ending well.
void EndRequests::hold() {}

std::unique_ptr<EndRequests> EndRequests::listen(std::function<void()> on_end) {
  {
    std::lock_guard lock(listener_mutex);
    listener = std::move(on_end);
  }
  SetConsoleCtrlHandler(on_console_event, TRUE);
  return std::make_unique<ConsoleEvents>();
}

}  // namespace gridlume
