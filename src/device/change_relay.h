// How a MIDI service tells its watcher of changes from its own threads, safely after the
// service is gone: its clients live on in open connections, and go on seeing changes, but
// once the service has cut the relay nothing reaches the watcher any more.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace gridlume {

class ChangeRelay {
 public:
  void set(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
  }
  // Waits for a tell that is running.
  void cut() { set(nullptr); }
  void tell() {
    std::lock_guard lock(mutex_);
    if (changed_) changed_();
  }

 private:
  std::mutex mutex_;
  std::function<void()> changed_;
};

}  // namespace gridlume
