// The inputs' routers: each message decoded once, then routed by one step.
#include "state/input_routers.h"

#include "base/text.h"

namespace gridlume {

namespace {

using LockWait = PadEngine::LockWait;

// What other programs get for a controller's message: its bytes, or the same control in
// Gridlume's numbering.
std::span<const std::uint8_t> passed_on(const ControllerEvent& event,
                                        std::span<const std::uint8_t> message) {
  // Size 0 means the controller's own bytes go out unchanged. The span points into `event` or
  // `message` without copying, so both must outlive its use.
  if (event.pass_on_size == 0) return message;
  return std::span<const std::uint8_t>(event.pass_on.data(), event.pass_on_size);
}

// A step's outcome: a change made without waiting still owes its redraw, which
// finish_handled_now asks for on the delivery thread (a step that waited asked itself).
bool took(PadEngine::Step step, LockWait wait, bool& changed) {
  // The || keeps a change an earlier message still owes when this one changes nothing, since
  // several messages may be handled before finish_handled_now.
  if (wait == LockWait::Try) changed = changed || step.changed;
  return step.applied;
}

// Runs `route` on what `decode` makes of `message`, or on what handle_now already made of
// it; handle_now keeps what it decoded when the route must wait.
template <class Event, class Decode, class Route>
bool route_now(std::span<const std::uint8_t> message, DecodedForLater<Event>& decoded,
               Decode&& decode, Route&& route) {
  const Event event = decode(message);
  // After a refused try, handle runs the whole route again, so a step must not leave behind
  // anything the second run would count twice.
  if (route(event, LockWait::Try)) return true;
  decoded.keep(message, event);
  return false;
}
template <class Event, class Decode, class Route>
void route_waiting(std::span<const std::uint8_t> message, DecodedForLater<Event>& decoded,
                   Decode&& decode, Route&& route) {
  // When nothing was kept, the message is decoded here. The route's result is dropped: a waiting
  // run has no later one to fall back on.
  const std::optional<Event> event = decoded.take(message);
  route(event ? *event : decode(message), LockWait::Wait);
}

}  // namespace

bool ControllerRouter::handle_now(std::span<const std::uint8_t> message) {
  return route_now(
      message, decoded_, [&](auto bytes) { return profile_.decode(bytes); },
      [&](const ControllerEvent& event, LockWait wait) { return route(event, message, wait); });
}

void ControllerRouter::handle(std::span<const std::uint8_t> message) {
  route_waiting(
      message, decoded_, [&](auto bytes) { return profile_.decode(bytes); },
      [&](const ControllerEvent& event, LockWait wait) { return route(event, message, wait); });
}

bool ControllerRouter::route(const ControllerEvent& event, std::span<const std::uint8_t> message,
                             LockWait wait) {
  PadEngine& engine = state_.engine();
  switch (event.kind) {
    case ControllerEvent::Kind::Pad:
      return took(engine.pad_event(event.cell.row, event.cell.col, event.pressed,
                                   PadEngine::PressSource::Controller, wait),
                  wait, changed_);
    case ControllerEvent::Kind::Mode:
      if (wait == LockWait::Try) return false;  // every LED again, which may wait
      engine.outputs().set_device_mode(event.mode);
      return true;
    case ControllerEvent::Kind::Dropped:
      return true;
    case ControllerEvent::Kind::PassOn:
      return engine.pass_on(message, std::nullopt, wait);
    case ControllerEvent::Kind::Control:
      switch (route_control(event.control)) {
        case ControlRoute::PassOn:
          return engine.pass_on(passed_on(event, message), event.control, wait);
        case ControlRoute::Swallow:
          return true;
        case ControlRoute::ApplyPreset:
          if (wait == LockWait::Try) return false;  // applied and remembered, which may wait
          // Remembers the press so that its release is swallowed too; other programs never got the
          // press and would see a lone release. Scene index 2 sets the bit of value 4, and the
          // release clears it even if Shift was let go first.
          held_->scenes_taken |= 1u << event.control.index;
          apply_preset_at(state_, static_cast<std::size_t>(event.control.index));
          return true;
      }
  }
  return true;
}

// Uses the same decoder as route, so what is taken here is what reaches the Mode case there.
bool ControllerRouter::takes_sysex(std::span<const std::uint8_t> message) const {
  return profile_.decode(message).kind == ControllerEvent::Kind::Mode;
}

ControllerRouter::ControlRoute ControllerRouter::route_control(const ControlMessage& control) {
  if (!state_.engine().buttons().preset_buttons()) return ControlRoute::PassOn;
  if (control.kind == ControlMessage::Kind::Shift) {
    // Runs twice for one message when pass_on has to wait; storing the same value again changes
    // nothing.
    held_->shift = control.value == 1;
    return ControlRoute::PassOn;
  }
  if (control.kind != ControlMessage::Kind::Scene) return ControlRoute::PassOn;
  const unsigned bit = 1u << control.index;
  // A controller without Shift applies a preset on a plain Scene press; one with Shift passes that
  // press on.
  if (control.value == 1 && (held_->shift || !profile_.has_shift()))
    return ControlRoute::ApplyPreset;
  if (control.value == 0 && (held_->scenes_taken & bit)) {
    held_->scenes_taken &= ~bit;
    return ControlRoute::Swallow;
  }
  return ControlRoute::PassOn;
}

// Clearing the flag while reading it lets several changes made without waiting share one redraw.
void ControllerRouter::finish_handled_now() {
  if (std::exchange(changed_, false)) state_.engine().after_change();
}

bool FeedbackRouter::handle_now(std::span<const std::uint8_t> message) {
  return route_now(message, decoded_, decode_feedback,
                   [&](const FeedbackMessage& feedback, LockWait wait) {
                     return route(feedback, message, wait);
                   });
}

void FeedbackRouter::handle(std::span<const std::uint8_t> message) {
  route_waiting(message, decoded_, decode_feedback,
                [&](const FeedbackMessage& feedback, LockWait wait) {
                  return route(feedback, message, wait);
                });
}

bool FeedbackRouter::route(const FeedbackMessage& feedback, std::span<const std::uint8_t> message,
                           LockWait wait) {
  PadEngine& engine = state_.engine();
  switch (feedback.kind) {
    case FeedbackMessage::Kind::PadLit:
      return took(engine.set_lit(feedback.cell.row, feedback.cell.col, feedback.lit,
                                 PadEngine::FeedbackSource::Midi, wait, feedback.remote),
                  wait, changed_);
    case FeedbackMessage::Kind::Clock:
      return route_clock(feedback.clock, wait);
    case FeedbackMessage::Kind::ButtonLed:
      return engine.buttons().set_led(feedback.button, feedback.value, wait);
    case FeedbackMessage::Kind::Ignored:
      if (wait == LockWait::Try) return false;  // said on the delivery thread
      log_("feedback: ignored " + hex_bytes(message, 8) +
           " (only Note On and Note Off for pads 0-63 and button LEDs 100-107 and 112-119, "
           "and MIDI clock, are taken)");
      return true;
  }
  return true;
}

bool FeedbackRouter::route_clock(FeedbackMessage::Clock clock, LockWait wait) {
  PadEngine::Lights& lights = state_.engine().lights();
  // A try that counted a tick but found the lock taken leaves its beat owed. The waiting run then
  // skips the switch and only delivers that beat; counting the tick again would bring the next
  // beat after 23 ticks instead of 24.
  if (!beat_owed_ || wait == LockWait::Try) {
    // Taken before any wait for the lock, so an owed beat keeps the time its message was handled,
    // however late it is delivered.
    const SteadyTime now = std::chrono::steady_clock::now();
    switch (clock) {
      case FeedbackMessage::Clock::Tick:
        lights.clock_ticked(now);
        // Empty for the ticks between beats, which then end below without calling follow_clock.
        beat_owed_ = clock_.tick(now, lights.bpm());
        break;
      case FeedbackMessage::Clock::Start:
        lights.clock_ticked(now);
        beat_owed_ = clock_.start(now, lights.bpm());
        break;
      case FeedbackMessage::Clock::Continue:
        clock_.resume();
        break;
      case FeedbackMessage::Clock::Stop:
        clock_.stop();
        lights.clock_stopped();
        // The header's tempo goes (a Start's beat redraws it like every beat).
        if (wait == LockWait::Try) {
          changed_ = true;
        } else {
          state_.notices().request_redraw();
        }
        break;
    }
  }
  if (!beat_owed_) return true;
  // On a refused try the beat stays in beat_owed_ for the waiting run; it is cleared only once the
  // lights have taken it.
  if (!lights.follow_clock(*beat_owed_, wait)) return false;
  beat_owed_.reset();
  changed_ = changed_ || wait == LockWait::Try;
  return true;
}

// Lit pads, beats and a Stop handled without waiting all set the same flag, so together they ask
// once.
void FeedbackRouter::finish_handled_now() {
  if (std::exchange(changed_, false)) state_.engine().after_change();
}

}  // namespace gridlume
