// What the controller's pad presses do to the shared state: the input handler a device link's
// input is given (the device layer knows only the MidiInputHandler interface).
//
// The press path, from the wire to the LEDs and to other programs:
// 1. The MIDI service's thread (JACK's process cycle) hands each message to its connection's
//    InputDelivery, which drops SysEx and timing and calls handle_now on that same thread,
//    unless messages are already waiting for the delivery thread: then it queues this one
//    too (a lock-free ring), so messages are always handled in arrival order.
// 2. handle_now must never wait or allocate: everything it builds has fixed room (a change
//    touches at most 64 pads; an LED SysEx is built on the stack). The controller's profile
//    decodes the message once (device/controller_profile.h). A message that is not a pad's is
//    passed on to the forward output (try_pass_on). For a pad, the pad engine's try_pad_event
//    (state/pad_engine.h) only tries the engine lock:
//    - when it is taken, nothing is applied and handle_now returns false, and this message
//      and every later one go to the delivery thread (handle);
//    - when it is free, the press is applied, its LEDs go out at once, encoded by the profile
//      (answered in the cycle the press arrived in) and the pad states after them to the forward
//      port and the listeners (OSC takes them through a ring of its own). Every send happens under
//      the engine lock, so an output is never sent to by two threads at once, and states go out in
//      the order their changes were made.
// 3. The delivery thread then calls finish_handled_now, which asks the window to redraw. A
//    message that came to handle goes the whole way there, waiting for the lock. The handler
//    is never on both threads at once (InputDelivery's two flags).
// Feedback from another program goes the same way with the Feedback role: a pad's lit state
// (try_set_lit) or a button's LED (try_set_button_led) instead of a press; anything else is
// dropped and said, at most once a second, on the delivery thread. Another input joins by
// implementing MidiInputHandler and giving it to the connection it opens.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "base/log.h"
#include "device/midi_service.h"
#include "state/shared_state.h"

namespace gridlume {

// Handles one incoming message on a thread that may wait.
void on_midi_message(std::span<const std::uint8_t> message, SharedState& state,
                     const ControllerProfile& profile = apc_mini_mk2_profile());

// On the MIDI service's own thread a press is applied and its LEDs sent at once when the
// engine lock is free; the redraw follows on the delivery thread (handle_now may run several
// times before that). The state outlives the handler's
// use of it: a state closes its link, and so this handler's input, before it goes.
enum class InputRole {
  Controller,  // presses and releases; everything else is passed on to other programs
  Feedback,    // other programs' pad states and button LEDs; anything else is dropped
};

// The controller's buttons held down, as its input handler has seen them. Kept apart from the
// handler so that they outlive a replug, as the buttons on the controller do; used by one
// link's handler at a time.
struct HeldButtons {
  bool shift = false;
  unsigned scenes_taken = 0;  // scene buttons whose press applied a preset, by bit
};

class PadInputHandler final : public MidiInputHandler {
 public:
  // The controller's messages are read as `profile` says.
  explicit PadInputHandler(SharedState& state, InputRole role = InputRole::Controller,
                           LogSink log = log_to_stderr,
                           std::shared_ptr<HeldButtons> held = std::make_shared<HeldButtons>(),
                           const ControllerProfile& profile = apc_mini_mk2_profile())
      : state_(state),
        role_(role),
        log_(std::move(log)),
        held_(std::move(held)),
        profile_(profile) {}

  bool handle_now(std::span<const std::uint8_t> message) override;
  void handle(std::span<const std::uint8_t> message) override;
  void finish_handled_now() override;
  bool takes_sysex(std::span<const std::uint8_t> message) const override;

 private:
  bool take(PadEngine::ImmediateChange change);
  // With preset buttons on, Shift + a scene button applies a preset (on a controller without
  // Shift, the scene button alone): that press and its release are not passed on. Shift is
  // remembered in the held buttons, and passed on like the rest.
  enum class Route { PassOn, Swallow, ApplyPreset };
  Route route(const ControlMessage& control);

  SharedState& state_;
  const InputRole role_;
  RateLimitedLog log_;
  // Left by handle_now for finish_handled_now (a redraw); the delivery never runs the two at
  // once.
  bool changed_ = false;
  const std::shared_ptr<HeldButtons> held_;
  const ControllerProfile& profile_;
};

}  // namespace gridlume
