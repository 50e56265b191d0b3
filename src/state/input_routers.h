// The two inputs' routers, the handlers their connections are given (the device layer knows
// only the MidiInputHandler interface): the controller's (presses, controls, mode reports)
// and the feedback port's (other programs' pad states and button LEDs). Each decodes a
// message once and routes it in one step, which the MIDI service's thread takes without
// waiting (handle_now) and the delivery thread takes waiting (handle). The whole press path is
// told in docs/ARCHITECTURE.md ("A press, from the wire to the LED").
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/log.h"
#include "device/controller_profile.h"
#include "device/gridlume_port.h"
#include "device/midi_service.h"
#include "state/shared_state.h"

namespace gridlume {

// A message handle_now decoded but left to the delivery thread. The delivery hands that very
// message to handle next (it keeps the order, and no handle_now runs until it caught up), so
// handle takes the decoded form instead of decoding again; the bytes are compared in case
// the delivery's ring was full and dropped it.
template <class Event>
class DecodedForLater {
 public:
  void keep(std::span<const std::uint8_t> message, const Event& event) {
    size_ = message.size() <= bytes_.size() ? message.size() : 0;
    std::copy_n(message.begin(), size_, bytes_.begin());
    event_ = event;
  }
  std::optional<Event> take(std::span<const std::uint8_t> message) {
    const bool same = size_ != 0 && message.size() == size_ &&
                      std::equal(message.begin(), message.end(), bytes_.begin());
    size_ = 0;
    return same ? std::optional<Event>(event_) : std::nullopt;
  }

 private:
  std::array<std::uint8_t, 16> bytes_{};
  std::size_t size_ = 0;
  Event event_{};
};

// The controller's buttons held down, as its router has seen them. Kept apart from the router
// so that they outlive a replug, as the buttons on the controller do; used by one link's
// router at a time.
struct HeldButtons {
  bool shift = false;
  unsigned scenes_taken = 0;  // scene buttons whose press applied a preset, by bit
};

// The controller's input: a pad's press or release goes to the engine; a control or anything
// else Gridlume does not act on is passed on to other programs (in Gridlume's numbering);
// with preset buttons on, Shift + a scene button applies a preset; a mode report changes the
// device mode. The state outlives the router's use of it: a state closes its link, and so
// this input, before it goes.
class ControllerRouter final : public MidiInputHandler {
 public:
  explicit ControllerRouter(SharedState& state,
                            std::shared_ptr<HeldButtons> held = std::make_shared<HeldButtons>(),
                            const ControllerProfile& profile = apc_mini_mk2_profile())
      : state_(state), held_(std::move(held)), profile_(profile) {}

  bool handle_now(std::span<const std::uint8_t> message) override;
  void handle(std::span<const std::uint8_t> message) override;
  void finish_handled_now() override;
  bool takes_sysex(std::span<const std::uint8_t> message) const override;

 private:
  // The one step: false when only tried and not applied (the lock was taken, or the event
  // must wait: a mode report or a preset to apply).
  bool route(const ControllerEvent& event, std::span<const std::uint8_t> message,
             PadEngine::LockWait wait);
  // With preset buttons on, Shift + a scene button applies a preset (on a controller without
  // Shift, the scene button alone): that press and its release are not passed on. Shift is
  // remembered in the held buttons, and passed on like the rest.
  enum class ControlRoute { PassOn, Swallow, ApplyPreset };
  ControlRoute route_control(const ControlMessage& control);

  SharedState& state_;
  const std::shared_ptr<HeldButtons> held_;
  const ControllerProfile& profile_;
  DecodedForLater<ControllerEvent> decoded_;
  // Left by handle_now for finish_handled_now (a redraw); the delivery never runs the two at
  // once.
  bool changed_ = false;
};

// The feedback port's input: another program's pad state (as a press would leave it) or a
// button's LED; anything else is dropped and said, at most once a second, on the delivery
// thread.
class FeedbackRouter final : public MidiInputHandler {
 public:
  explicit FeedbackRouter(SharedState& state, LogSink log = log_to_stderr)
      : state_(state), log_(std::move(log)) {}

  bool handle_now(std::span<const std::uint8_t> message) override;
  void handle(std::span<const std::uint8_t> message) override;
  void finish_handled_now() override;

 private:
  bool route(const FeedbackMessage& feedback, std::span<const std::uint8_t> message,
             PadEngine::LockWait wait);
  // MIDI clock's message: a beat that it makes goes to the engine's beat clock.
  bool route_clock(FeedbackMessage::Clock clock, PadEngine::LockWait wait);
  bool takes_clock() const override { return true; }

  SharedState& state_;
  RateLimitedLog log_;
  ClockFollower clock_;
  // A beat that a tick made but only tried to hand on: the delivery thread, which takes that
  // tick next, hands it on instead of counting the tick again.
  std::optional<ClockBeat> beat_owed_;
  DecodedForLater<FeedbackMessage> decoded_;
  bool changed_ = false;
};

}  // namespace gridlume
