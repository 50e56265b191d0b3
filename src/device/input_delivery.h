// Hands incoming messages from a MIDI service's own thread to an input handler: at once on
// that thread when the handler can do it without waiting, else through a delivery thread of
// the connection's own, always in arrival order. The service's side never allocates, locks
// or waits: messages for the delivery thread go through a lock-free ring, and who may call
// the handler is settled by two flags (see receive).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "base/message_ring.h"
#include "base/wake_signal.h"
#include "device/midi_service.h"

namespace gridlume {

// SysEx (but for what the handler takes), timing clock, quarter frame and active sensing are
// never handed on. Each message is looked at alone: an unfinished SysEx
// does not swallow the messages after it.
bool is_filtered_input(std::span<const std::uint8_t> message);

class InputDelivery {
 public:
  // `handle_on_service_thread` false sends every message through the delivery thread (for a
  // service whose thread must not send MIDI itself).
  InputDelivery(std::shared_ptr<MidiInputHandler> handler, bool handle_on_service_thread);
  // Stop the service from calling `receive` first. Never from within the handler: a handler
  // does not close its own connection.
  ~InputDelivery();
  InputDelivery(const InputDelivery&) = delete;
  InputDelivery& operator=(const InputDelivery&) = delete;

  // On the service's thread, one message at a time.
  void receive(std::span<const std::uint8_t> message);

 private:
  void queue(std::span<const std::uint8_t> message);
  void run();
  void deliver_waiting();

  std::shared_ptr<MidiInputHandler> handler_;
  const bool handle_on_service_thread_;
  // Far more than a controller sends while the delivery thread waits for a lock; beyond it
  // the newest messages are dropped rather than the service's thread waiting.
  MessageRing waiting_{64 * 1024};
  std::atomic<std::uint32_t> unhandled_{0};  // messages queued whose handle has not returned
  // The handler is never in handle_now and on the delivery thread at once: each side sets its
  // flag, then looks at the other's, and backs off when that is set (sequentially consistent,
  // so at least one of two racing sides sees the other).
  std::atomic<bool> handling_now_{false};
  std::atomic<bool> delivering_{false};
  std::atomic<bool> finish_due_{false};  // handle_now handled messages; finish_handled_now is due
  std::atomic<bool> stopping_{false};
  WakeSignal wake_;
  std::thread thread_;
};

}  // namespace gridlume
