// End requests on POSIX: SIGTERM, SIGINT and SIGHUP are blocked in every thread (the mask is
// inherited by threads started later) and taken by one thread with sigwait, so the program
// acts on them with ordinary code instead of inside a signal handler.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "base/end_requests.h"

namespace gridlume {

namespace {

// Tells the waiting thread to stop; blocked like the others, so it reaches only sigwait.
constexpr int STOP_SIGNAL = SIGUSR2;

sigset_t end_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, STOP_SIGNAL}) sigaddset(&signals, signal);
  return signals;
}

class SignalWaiter final : public EndRequests {
 public:
  explicit SignalWaiter(std::function<void()> on_end)
      : thread_([on_end = std::move(on_end)] {
          const sigset_t signals = end_signals();
          while (true) {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) continue;
            if (signal == STOP_SIGNAL) return;
            on_end();
          }
        }) {}
  ~SignalWaiter() override {
    pthread_kill(thread_.native_handle(), STOP_SIGNAL);
    thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

void EndRequests::hold() {
  const sigset_t signals = end_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::unique_ptr<EndRequests> EndRequests::listen(std::function<void()> on_end) {
  hold();
  return std::make_unique<SignalWaiter>(std::move(on_end));
}

}  // namespace gridlume
