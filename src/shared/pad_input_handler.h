// What the controller's pad presses do to the shared state: the input handler a device link's
// input is given (the device layer knows only the MidiInputHandler interface).
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "device/midi_service.h"
#include "shared/shared_state.h"

namespace gridlume {

// Handles one incoming message on a thread that may wait. Holds the shared state only while
// handling a message, so a link never keeps the state alive.
void on_midi_message(std::span<const std::uint8_t> message,
                     const std::weak_ptr<SharedState>& state);

// On the MIDI service's own thread a press is applied and its LEDs sent at once when no lock
// has to be waited for; the repaint, and LEDs the link lock held back, follow on the delivery
// thread (handle_now may run several times before that).
class PadInputHandler final : public MidiInputHandler {
 public:
  explicit PadInputHandler(std::weak_ptr<SharedState> state) : state_(std::move(state)) {}

  bool handle_now(std::span<const std::uint8_t> message) override;
  void handle(std::span<const std::uint8_t> message) override;
  void finish_handled_now() override;

 private:
  std::weak_ptr<SharedState> state_;
  // Left by handle_now for finish_handled_now; the delivery never runs the two at once. The
  // state is released there too: its last owner must never go on the service's thread.
  std::shared_ptr<SharedState> held_;
  bool changed_ = false;
  std::optional<SharedState::GridChange> unsent_;
};

}  // namespace gridlume
