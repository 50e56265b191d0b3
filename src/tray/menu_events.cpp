// The queue of menu choices between a tray icon's thread and the tray event thread.
#include "tray/tray_icon.h"

namespace gridlume {

void MenuEventQueue::push(std::string id) {
  {
    std::lock_guard lock(mutex_);
    ids_.push_back(std::move(id));
  }
  arrived_.notify_all();
}

std::optional<std::string> MenuEventQueue::wait() {
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [&] { return closed_ || !ids_.empty(); });
  if (ids_.empty()) return std::nullopt;
  std::string id = std::move(ids_.front());
  ids_.pop_front();
  return id;
}

void MenuEventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

}  // namespace gridlume
