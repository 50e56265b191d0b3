// Hands incoming messages from a MIDI service's own thread to an input handler: at once on
// that thread when the handler can do it without waiting, else through a delivery thread of
// the connection's own, always in arrival order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "device/midi_service.h"

namespace gridlume {

// SysEx, timing clock, quarter frame and active sensing are never handed on. Each message
// is looked at alone: an unfinished SysEx does not swallow the messages after it.
bool is_filtered_input(std::span<const std::uint8_t> message);

class InputDelivery {
 public:
  // `handle_on_service_thread` false sends every message through the delivery thread (for a
  // service whose thread must not send MIDI itself).
  InputDelivery(std::shared_ptr<MidiInputHandler> handler, bool handle_on_service_thread);
  // Stop the service from calling `receive` first. May run on the delivery thread itself
  // (a handler that released the last owner of the connection).
  ~InputDelivery();
  InputDelivery(const InputDelivery&) = delete;
  InputDelivery& operator=(const InputDelivery&) = delete;

  // On the service's thread, one message at a time.
  void receive(std::span<const std::uint8_t> message);

 private:
  struct Core;
  std::shared_ptr<Core> core_;  // shared with the delivery thread, which may outlive this
  std::thread thread_;
};

}  // namespace gridlume
