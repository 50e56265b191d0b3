// Where the lights' thread sleeps: until a change may have made lights move, or until the next
// step of the moving ones. A poke is never lost: one that comes while the thread is busy ends
// its next sleep at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace gridlume {

class LightWake {
 public:
  void poke() {
    {
      std::lock_guard lock(mutex_);
      poked_ = true;
    }
    wake_.notify_one();
  }
  void wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    if (deadline) {
      wake_.wait_until(lock, *deadline, [this] { return poked_; });
    } else {
      wake_.wait(lock, [this] { return poked_; });
    }
    poked_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool poked_ = false;
};

}  // namespace gridlume
