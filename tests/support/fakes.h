// Test doubles for the platform facilities the shared state talks to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/apc_mini_mk2.h"
#include "device/device_link.h"
#include "device/gridlume_port.h"
#include "state/repaint_handle.h"
#include "state/shared_state.h"

namespace gridlume::testing {

// What a recording output saw; shared so it outlives the link that owns the output.
struct SentMessages {
  std::mutex mutex;
  std::vector<MidiMessage> messages;
  std::atomic<int> sends_in_progress{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> closed{false};
  std::atomic<bool> unusable{false};  // as an output whose service went away
  std::atomic<int> loops_back{0};     // connections from it back into our own input

  std::vector<MidiMessage> take() {
    std::lock_guard lock(mutex);
    return std::exchange(messages, {});
  }
};

class RecordingOutput : public MidiOutput {
 public:
  explicit RecordingOutput(std::shared_ptr<SentMessages> sent, bool yield_inside = false)
      : sent_(std::move(sent)), yield_inside_(yield_inside) {}
  ~RecordingOutput() override { sent_->closed = true; }

  SendResult send(std::span<const std::uint8_t> message) override {
    if (sent_->sends_in_progress.fetch_add(1) != 0) sent_->overlapped = true;
    if (yield_inside_) std::this_thread::yield();  // widens the window for an overlapping send
    {
      std::lock_guard lock(sent_->mutex);
      sent_->messages.emplace_back(message.begin(), message.end());
    }
    sent_->sends_in_progress.fetch_sub(1);
    return SendResult::Sent;
  }
  bool usable() const override { return !sent_->unusable; }
  int loops_back() const override { return sent_->loops_back; }

 private:
  std::shared_ptr<SentMessages> sent_;
  bool yield_inside_;
};

// What the tray acts on: a change of the connection or of the saved presets since the last take.
class TrayNotices {
 public:
  explicit TrayNotices(const SharedState& state) : seen_(state.notices()) {}
  bool take(const SharedState& state) {
    const bool connection = seen_.take(state.notices(), Notice::Connection);
    const bool presets = seen_.take(state.notices(), Notice::PresetsSaved);
    return connection || presets;
  }

 private:
  NoticeReader seen_;
};

inline DeviceLink recording_link(const std::shared_ptr<SentMessages>& sent,
                                 bool yield_inside = false) {
  return DeviceLink(std::make_unique<RecordingOutput>(sent, yield_inside), "test-port", nullptr);
}

// Holds the shared state's engine lock on a thread of its own from construction until
// release(), as a sender or the watcher's probe would.
class EngineLockHolder {
 public:
  template <class State>
  explicit EngineLockHolder(State& state)
      : thread_([this, &state] {
          state.engine().outputs().with_link([&](DeviceLink*) {
            std::unique_lock lock(mutex_);
            holding_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
          });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_; });
  }
  ~EngineLockHolder() { release(); }

  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false, released_ = false;
  std::thread thread_;
};

class CountingRepaint : public RepaintHandle {
 public:
  void request_repaint() override { ++count; }
  std::atomic<int> count{0};
};

}  // namespace gridlume::testing
