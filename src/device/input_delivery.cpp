// The delivery thread and the hand-over between it and the service's thread.
#include "device/input_delivery.h"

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

InputDelivery::InputDelivery(std::shared_ptr<MidiInputHandler> handler,
                             bool handle_on_service_thread)
    : handler_(std::move(handler)),
      handle_on_service_thread_(handle_on_service_thread),
      thread_([this] { run(); }) {}

InputDelivery::~InputDelivery() {
  stopping_.store(true);
  wake_.notify();
  thread_.join();
}

void InputDelivery::receive(std::span<const std::uint8_t> message) {
  const bool wanted_sysex =
      !message.empty() && message[0] == 0xF0 && handler_->takes_sysex(message);
  const bool wanted_clock = !message.empty() && message[0] == 0xF8 && handler_->takes_clock();
  if (!wanted_sysex && !wanted_clock && is_filtered_input(message)) return;
  // Only when no message is ahead of this one. A finish still due is no obstacle: it only
  // completes what was handled.
  if (!handle_on_service_thread_ || unhandled_.load() > 0) return queue(message);
  handling_now_.store(true);
  if (delivering_.load()) {
    handling_now_.store(false);
    return queue(message);
  }
  const bool handled = handler_->handle_now(message);
  handling_now_.store(false);
  if (!handled) return queue(message);  // wakes the delivery thread too
  finish_due_.store(true);
  wake_.notify();
}

void InputDelivery::queue(std::span<const std::uint8_t> message) {
  unhandled_.fetch_add(1);
  if (!waiting_.push(message)) unhandled_.fetch_sub(1);
  // Also when nothing was queued: a delivery that backed off for handle_now retries.
  wake_.notify();
}

void InputDelivery::run() {
  while (true) {
    wake_.wait();
    if (stopping_.load()) return;
    deliver_waiting();
  }
}

// The finish first (it completes messages handled before any that are queued), then the
// queued messages in order, until nothing is left or the service's thread is in handle_now.
void InputDelivery::deliver_waiting() {
  std::vector<std::uint8_t> message;
  while (!stopping_.load() && (finish_due_.load() || waiting_.front_size())) {
    delivering_.store(true);
    if (handling_now_.load()) {
      // The service's thread wakes this one again when it is done.
      delivering_.store(false);
      return;
    }
    if (finish_due_.exchange(false)) {
      handler_->finish_handled_now();
    } else {
      message.resize(*waiting_.front_size());
      waiting_.pop(message.data());
      handler_->handle(message);
      unhandled_.fetch_sub(1);
    }
    delivering_.store(false);
  }
}

}  // namespace gridlume
