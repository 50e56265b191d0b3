/*
 * Keeps a POSIX semaphore inside the object's own bytes, its count starting at 0. Each successful
 * post adds one and each successful wait takes one, which is how a notify made before the wait is
 * kept. Both waits go back to sleep when a signal handler interrupts them.
 */
#include <semaphore.h>

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/wake_signal.h"

namespace gridlume {

// 32 is the size of `handle_`, which the header declares without naming sem_t.
static_assert(sizeof(sem_t) <= 32);

namespace {
sem_t* semaphore(std::uint8_t* handle) {
  return std::launder(reinterpret_cast<sem_t*>(handle));
}
}  // namespace

WakeSignal::WakeSignal() {
  if (::sem_init(reinterpret_cast<sem_t*>(handle_), 0, 0) != 0) std::abort();
}

WakeSignal::~WakeSignal() {
  ::sem_destroy(semaphore(handle_));
}

// sem_post is async-signal-safe: it neither blocks nor allocates.
void WakeSignal::notify() noexcept {
  ::sem_post(semaphore(handle_));
}

void WakeSignal::wait() noexcept {
  while (::sem_wait(semaphore(handle_)) != 0 && errno == EINTR) {
  }
}

void WakeSignal::wait_for(std::chrono::milliseconds timeout) noexcept {
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The carry keeps tv_nsec below one second, as the wait requires: 1500 ms from 0.7 s gives 1.2 s
  // of nanoseconds, so 1 + 1 seconds are added and 200,000,000 ns remain.
  const long long nanoseconds = deadline.tv_nsec + timeout.count() % 1000 * 1'000'000LL;
  deadline.tv_sec += static_cast<time_t>(timeout.count() / 1000 + nanoseconds / 1'000'000'000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  // The deadline is absolute, so a retry after a signal does not lengthen the wait.
  while (::sem_clockwait(semaphore(handle_), CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
  }
}

}  // namespace gridlume
