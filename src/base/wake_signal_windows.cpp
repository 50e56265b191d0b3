#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/wake_signal.h"

namespace gridlume {

namespace {
HANDLE event_of(const std::uint8_t* handle) {
  HANDLE event;
  std::memcpy(&event, handle, sizeof event);
  return event;
}
}  // namespace

// An auto-reset event: set by any number of notifies, it wakes one wait and resets.
WakeSignal::WakeSignal() {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) std::abort();
  std::memcpy(handle_, &event, sizeof event);
}

WakeSignal::~WakeSignal() {
  CloseHandle(event_of(handle_));
}

void WakeSignal::notify() noexcept {
  SetEvent(event_of(handle_));
}

void WakeSignal::wait() noexcept {
  WaitForSingleObject(event_of(handle_), INFINITE);
}

void WakeSignal::wait_for(std::chrono::milliseconds timeout) noexcept {
  WaitForSingleObject(event_of(handle_), static_cast<DWORD>(timeout.count()));
}

}  // namespace gridlume
