// Wakes one waiting thread from any thread, a real-time one included: notify never blocks,
// allocates or takes a lock. A notify before the wait is not lost: the wait returns at once.
// Several notifies may wake the waiter once or several times; it looks for all its work after
// each wake. (std::counting_semaphore is not used: GCC 12's can sleep for ever, bug 104928.)
// One implementation per platform: a POSIX semaphore, a Win32 event.
#pragma once

#include <chrono>
#include <cstdint>

namespace gridlume {

class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void notify() noexcept;
  void wait() noexcept;
  // As wait, but returns after `timeout` at the latest.
  void wait_for(std::chrono::milliseconds timeout) noexcept;

 private:
  alignas(16) std::uint8_t handle_[32];  // the platform's semaphore or event
};

}  // namespace gridlume
