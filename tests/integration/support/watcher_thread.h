// The watcher's loop on a thread of the test's own, with its log lines kept for the test to
// wait for.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/watcher.h"
#include "state/shared_state.h"

namespace gridlume::testing {

// The real watcher loop on its own thread, with its log lines collected: a pass every
// `interval`, and at once when the service tells of a change.
class WatcherThread {
 public:
  explicit WatcherThread(std::shared_ptr<SharedState> state, ForwardTarget forward = {},
                         ForwardTarget feedback = {},
                         std::chrono::milliseconds interval = WATCHER_INTERVAL)
      : thread_([this, state, forward, feedback, interval] {
          memory_.forward = forward;
          memory_.feedback = feedback;
          while (!stop_) {
            service_changed_ = false;
            std::uint64_t looked_at = changes_seen();
            watcher_pass(
                state, *service_, memory_, [this](const std::string& line) { record(line); },
                [this, &looked_at](std::chrono::milliseconds pause) {
                  // Cut short by a change not looked at yet, as the real one.
                  std::unique_lock lock(mutex_);
                  changed_.wait_for(lock, pause,
                                    [&] { return stop_.load() || service_changes_ != looked_at; });
                  const bool cut_short = stop_.load() || service_changes_ != looked_at;
                  looked_at = service_changes_;
                  return !cut_short;
                });
            std::unique_lock lock(mutex_);
            const auto pause = std::exchange(memory_.retry_soon, false)
                                   ? std::min(interval, CONNECT_RETRY_DELAY)
                                   : interval;
            changed_.wait_for(lock, pause, [&] { return stop_.load() || service_changed_.load(); });
          }
        }) {}
  ~WatcherThread() {
    stop_ = true;
    changed_.notify_all();
    thread_.join();
    service_.reset();  // its threads tell of changes through the fields below
  }

  bool wait_for(const std::string& line, std::chrono::milliseconds timeout, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(log_.begin() + std::min(from, log_.size()), log_.end(), line) != log_.end();
    });
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  std::uint64_t changes_seen() {
    std::lock_guard lock(mutex_);
    return service_changes_;
  }

  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    changed_.notify_all();
  }

  std::unique_ptr<MidiService> service_ = [this] {
    auto service = make_system_midi_service();
    service->on_change([this] {
      std::lock_guard lock(mutex_);
      service_changed_ = true;
      ++service_changes_;
      changed_.notify_all();
    });
    return service;
  }();
  std::atomic<bool> service_changed_{false};
  std::uint64_t service_changes_ = 0;  // under mutex_
  WatcherMemory memory_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace gridlume::testing
