// The state's side of pad input: presses decoded by the device layer, applied to the grid.
#include "state/pad_input_handler.h"

#include "base/text.h"
#include "device/gridlume_port.h"

namespace gridlume {

namespace {
// What other programs get for a controller's message: its bytes, or the same control in
// Gridlume's numbering.
std::span<const std::uint8_t> passed_on(const ControllerEvent& event,
                                        std::span<const std::uint8_t> message) {
  // A size of 0 means the event carries no renumbered bytes. Otherwise the result points into
  // `event`, which must therefore outlive its use.
  if (event.pass_on_size == 0) return message;
  return std::span<const std::uint8_t>(event.pass_on.data(), event.pass_on_size);
}
}  // namespace

// Acts on pads, controls and passed-on messages through the engine calls that wait for its lock.
// Mode reports and dropped messages do nothing here, and scene buttons are passed on without
// asking route().
void on_midi_message(std::span<const std::uint8_t> message, SharedState& state,
                     const ControllerProfile& profile) {
  const ControllerEvent event = profile.decode(message);
  if (event.kind == ControllerEvent::Kind::Pad) {
    state.engine().pad_event(event.cell.row, event.cell.col, event.pressed);
  } else if (event.kind == ControllerEvent::Kind::Control) {
    state.engine().pass_on(passed_on(event, message), event.control);
  } else if (event.kind == ControllerEvent::Kind::PassOn) {
    state.engine().pass_on(message);
  }
}

// True means the message is finished with; false means it must go to handle() on the delivery
// thread. Only the engine's try forms are called, so a taken engine lock gives false instead of a
// wait.
bool PadInputHandler::handle_now(std::span<const std::uint8_t> message) {
  if (role_ == InputRole::Controller) {
    const ControllerEvent event = profile_.decode(message);
    switch (event.kind) {
      case ControllerEvent::Kind::Pad:
        return take(state_.engine().try_pad_event(event.cell.row, event.cell.col, event.pressed));
      case ControllerEvent::Kind::Mode:
        return false;  // on the delivery thread: every LED again
      case ControllerEvent::Kind::Dropped:
        return true;
      case ControllerEvent::Kind::PassOn:
        return state_.engine().try_pass_on(message);
      case ControllerEvent::Kind::Control:
        // When try_pass_on fails, handle() routes the same message a second time. That is
        // harmless: storing Shift twice gives the same value, and a taken scene's bit is cleared
        // only for Swallow, which is finished here.
        switch (route(event.control)) {
          case Route::PassOn:
            return state_.engine().try_pass_on(passed_on(event, message), event.control);
          case Route::Swallow:
            return true;
          case Route::ApplyPreset:
            return false;  // on the delivery thread: a preset is applied and remembered there
        }
    }
    return true;
  }
  const FeedbackMessage feedback = decode_feedback(message);
  switch (feedback.kind) {
    case FeedbackMessage::Kind::PadLit:
      return take(state_.engine().try_set_lit(feedback.cell.row, feedback.cell.col, feedback.lit));
    case FeedbackMessage::Kind::ButtonLed:
      return state_.engine().try_set_button_led(feedback.button, feedback.value);
    case FeedbackMessage::Kind::Ignored:
      break;
  }
  return false;  // said on the delivery thread
}

// Decodes without acting, so asking changes nothing; only a controller's mode report qualifies.
bool PadInputHandler::takes_sysex(std::span<const std::uint8_t> message) const {
  return role_ == InputRole::Controller &&
         profile_.decode(message).kind == ControllerEvent::Kind::Mode;
}

// Gathers changes over several messages until finish_handled_now. If one of three messages changed
// the grid, changed_ stays true through the other two and a single redraw follows.
bool PadInputHandler::take(PadEngine::ImmediateChange change) {
  changed_ = changed_ || change.changed;
  return change.applied;
}

PadInputHandler::Route PadInputHandler::route(const ControlMessage& control) {
  if (!state_.engine().preset_buttons()) return Route::PassOn;
  if (control.kind == ControlMessage::Kind::Shift) {
    // Shift is remembered here and still passed on, so other programs keep seeing it.
    held_->shift = control.value == 1;
    return Route::PassOn;
  }
  if (control.kind != ControlMessage::Kind::Scene) return Route::PassOn;
  const unsigned bit = 1u << control.index;
  // On a controller without a Shift button, every scene press applies a preset. The taken bit is
  // not set here but in handle(), where the preset is applied.
  if (control.value == 1 && (held_->shift || !profile_.has_shift())) return Route::ApplyPreset;
  // A release is swallowed only if its press was taken, even when Shift was let go first;
  // otherwise other programs would get a release without its press. For scene 3 the bit is 8, and
  // clearing it lets the next plain press and release through.
  if (control.value == 0 && (held_->scenes_taken & bit)) {
    held_->scenes_taken &= ~bit;
    return Route::Swallow;
  }
  return Route::PassOn;
}

// The counterpart of handle_now for a thread that may wait: the same decoding and routing, but
// with the engine's blocking calls, and with the mode changes, presets and log lines that
// handle_now leaves to it.
void PadInputHandler::handle(std::span<const std::uint8_t> message) {
  if (role_ == InputRole::Controller) {
    const ControllerEvent event = profile_.decode(message);
    switch (event.kind) {
      case ControllerEvent::Kind::Pad:
        return state_.engine().pad_event(event.cell.row, event.cell.col, event.pressed);
      case ControllerEvent::Kind::Mode:
        return state_.engine().set_device_mode(event.mode);
      case ControllerEvent::Kind::Dropped:
        return;
      case ControllerEvent::Kind::PassOn:
        return state_.engine().pass_on(message);
      case ControllerEvent::Kind::Control:
        switch (route(event.control)) {
          case Route::PassOn:
            return state_.engine().pass_on(passed_on(event, message), event.control);
          case Route::Swallow:
            return;
          case Route::ApplyPreset:
            // Marked before the preset is applied and whatever comes of that, so the button's
            // release is swallowed in either case.
            held_->scenes_taken |= 1u << event.control.index;
            apply_preset_at(state_, static_cast<std::size_t>(event.control.index));
            return;
        }
    }
    return;
  }
  const FeedbackMessage feedback = decode_feedback(message);
  switch (feedback.kind) {
    case FeedbackMessage::Kind::PadLit:
      return state_.engine().set_lit(feedback.cell.row, feedback.cell.col, feedback.lit,
                                     PadEngine::FeedbackSource::Midi);
    case FeedbackMessage::Kind::ButtonLed:
      return state_.engine().set_button_led(feedback.button, feedback.value);
    case FeedbackMessage::Kind::Ignored:
      log_("feedback: ignored " + hex_bytes(message, 8) +
           " (only Note On and Note Off for pads 0-63 and button LEDs 100-107 and 112-119 "
           "are taken)");
  }
}

void PadInputHandler::finish_handled_now() {
  // Reads and clears the flag together, so the next run of messages starts from false and a run
  // without changes asks for no redraw.
  if (std::exchange(changed_, false)) state_.request_redraw();
}

}  // namespace gridlume
