// A queue between threads: any thread pushes, one thread waits for what arrives, in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace gridlume {

template <class Item>
class BlockingQueue {
 public:
  // Beyond `limit` waiting items a push is refused: a consumer that cannot keep up costs the
  // newest items, not unbounded memory.
  explicit BlockingQueue(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}

  // False when the queue is full or closed.
  bool push(Item item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || items_.size() >= limit_) return false;
      items_.push_back(std::move(item));
    }
    arrived_.notify_one();
    return true;
  }

  // The next item; none once the queue is closed and (unless `discard_waiting` was asked)
  // what was pushed before is taken.
  std::optional<Item> wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  // No more pushes; the waiting thread still takes what was pushed, or with
  // `discard_waiting` stops at once.
  void close(bool discard_waiting = false) {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      if (discard_waiting) items_.clear();
    }
    arrived_.notify_all();
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Item> items_;
  bool closed_ = false;
};

}  // namespace gridlume
