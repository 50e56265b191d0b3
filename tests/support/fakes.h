// Test doubles for the platform facilities the shared state talks to.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/device_link.h"
#include "grid/led_messages.h"
#include "shared/repaint_handle.h"

namespace gridlume::testing {

// What a recording output saw; shared so it outlives the link that owns the output.
struct SentMessages {
  std::mutex mutex;
  std::vector<MidiMessage> messages;
  std::atomic<int> sends_in_progress{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> closed{false};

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

  Status send(std::span<const std::uint8_t> message) override {
    if (sent_->sends_in_progress.fetch_add(1) != 0) sent_->overlapped = true;
    if (yield_inside_) std::this_thread::yield();  // widens the window for an overlapping send
    {
      std::lock_guard lock(sent_->mutex);
      sent_->messages.emplace_back(message.begin(), message.end());
    }
    sent_->sends_in_progress.fetch_sub(1);
    return success();
  }

 private:
  std::shared_ptr<SentMessages> sent_;
  bool yield_inside_;
};

inline DeviceLink recording_link(const std::shared_ptr<SentMessages>& sent,
                                 bool yield_inside = false) {
  return DeviceLink(std::make_unique<RecordingOutput>(sent, yield_inside), "test-port", nullptr);
}

class CountingRepaint : public RepaintHandle {
 public:
  void request_repaint() override { ++count; }
  std::atomic<int> count{0};
};

}  // namespace gridlume::testing
