// The delivery thread and the hand-over between it and the service's thread.
#include "device/input_delivery.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace gridlume {

bool is_filtered_input(std::span<const std::uint8_t> message) {
  if (message.empty()) return true;
  switch (message[0]) {
    case 0xF0:  // SysEx
    case 0xF7:  // the end of one, alone
    case 0xF1:  // quarter frame
    case 0xF8:  // timing clock
    case 0xFE:  // active sensing
      return true;
    default:
      return false;
  }
}

struct InputDelivery::Core {
  std::shared_ptr<MidiInputHandler> handler;
  bool handle_on_service_thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<std::uint8_t>> queue;
  bool finish_pending = false;  // handle_now handled messages; finish_handled_now is due
  bool delivering = false;      // the delivery thread is inside the handler
  bool handling_now = false;    // the service's thread is inside handle_now
  bool stopping = false;

  // The service's thread may handle a message itself only when no message is ahead of it.
  // A finish still due is no obstacle: it only completes what was handled.
  bool caught_up() const { return queue.empty() && !delivering; }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      // The handler is never in handle_now and in the delivery at the same time.
      wake.wait(lock,
                [&] { return stopping || (!handling_now && (finish_pending || !queue.empty())); });
      if (stopping) return;
      delivering = true;
      if (finish_pending) {
        finish_pending = false;
        lock.unlock();
        handler->finish_handled_now();
      } else {
        const std::vector<std::uint8_t> message = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        handler->handle(message);
      }
      lock.lock();
      delivering = false;
    }
  }
};

InputDelivery::InputDelivery(std::shared_ptr<MidiInputHandler> handler,
                             bool handle_on_service_thread)
    : core_(std::make_shared<Core>()) {
  core_->handler = std::move(handler);
  core_->handle_on_service_thread = handle_on_service_thread;
  thread_ = std::thread([core = core_] { core->run(); });
}

InputDelivery::~InputDelivery() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  core_->wake.notify_one();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the thread ends by itself when the handler returns
  } else {
    thread_.join();
  }
}

void InputDelivery::receive(std::span<const std::uint8_t> message) {
  if (is_filtered_input(message)) return;
  Core& core = *core_;
  {
    std::lock_guard lock(core.mutex);
    if (!core.handle_on_service_thread || !core.caught_up()) {
      core.queue.emplace_back(message.begin(), message.end());
      core.wake.notify_one();
      return;
    }
    core.handling_now = true;
  }
  const bool handled = core.handler->handle_now(message);
  {
    std::lock_guard lock(core.mutex);
    core.handling_now = false;
    if (handled) {
      core.finish_pending = true;
    } else {
      core.queue.emplace_back(message.begin(), message.end());
    }
  }
  core.wake.notify_one();
}

}  // namespace gridlume
