// The state's side of pad input: presses decoded by the device layer, applied to the grid.
#include "state/pad_input_handler.h"

#include "base/text.h"
#include "device/pad_input.h"

namespace gridlume {

void on_midi_message(std::span<const std::uint8_t> message, SharedState& state) {
  const std::optional<PadMessage> pad = decode_pad_message(message);
  if (pad) {
    state.pad_event(pad->row, pad->col, pad->pressed);
  } else {
    state.pass_on(message);
  }
}

bool PadInputHandler::handle_now(std::span<const std::uint8_t> message) {
  if (role_ == InputRole::Controller) {
    if (decode_device_mode(message)) return false;  // on the delivery thread: every LED again
    const std::optional<PadMessage> pad = decode_pad_message(message);
    if (pad) return take(state_.try_pad_event(pad->row, pad->col, pad->pressed));
    switch (route(message)) {
      case Route::PassOn:
        return state_.try_pass_on(message);
      case Route::Swallow:
        return true;
      case Route::ApplyPreset:
        return false;  // on the delivery thread: a preset is applied and remembered there
    }
  }
  const FeedbackMessage feedback = decode_feedback(message);
  switch (feedback.kind) {
    case FeedbackMessage::Kind::PadLit:
      return take(state_.try_set_lit(feedback.row, feedback.col, feedback.lit));
    case FeedbackMessage::Kind::ButtonLed:
      return state_.try_set_button_led(feedback.note, feedback.value);
    case FeedbackMessage::Kind::Ignored:
      break;
  }
  return false;  // said on the delivery thread
}

bool PadInputHandler::take(SharedState::ImmediateChange change) {
  changed_ = changed_ || change.changed;
  return change.applied;
}

PadInputHandler::Route PadInputHandler::route(std::span<const std::uint8_t> message) {
  if (!state_.preset_buttons()) return Route::PassOn;
  const std::optional<ControlMessage> control = decode_control(message);
  if (!control) return Route::PassOn;
  if (control->kind == ControlMessage::Kind::Shift) {
    held_->shift = control->value == 1;
    return Route::PassOn;
  }
  if (control->kind != ControlMessage::Kind::Scene) return Route::PassOn;
  const unsigned bit = 1u << control->index;
  if (control->value == 1 && held_->shift) return Route::ApplyPreset;
  if (control->value == 0 && (held_->scenes_taken & bit)) {
    held_->scenes_taken &= ~bit;
    return Route::Swallow;
  }
  return Route::PassOn;
}

void PadInputHandler::handle(std::span<const std::uint8_t> message) {
  if (role_ == InputRole::Controller) {
    if (const std::optional<DeviceMode> mode = decode_device_mode(message))
      return state_.set_device_mode(*mode);
    if (decode_pad_message(message)) return on_midi_message(message, state_);
    switch (route(message)) {
      case Route::PassOn:
        return state_.pass_on(message);
      case Route::Swallow:
        return;
      case Route::ApplyPreset: {
        const int scene = decode_control(message)->index;
        held_->scenes_taken |= 1u << scene;
        apply_preset_at(state_, static_cast<std::size_t>(scene));
        return;
      }
    }
  }
  const FeedbackMessage feedback = decode_feedback(message);
  switch (feedback.kind) {
    case FeedbackMessage::Kind::PadLit:
      return state_.set_lit(feedback.row, feedback.col, feedback.lit,
                            SharedState::FeedbackSource::Midi);
    case FeedbackMessage::Kind::ButtonLed:
      return state_.set_button_led(feedback.note, feedback.value);
    case FeedbackMessage::Kind::Ignored:
      log_("feedback: ignored " + hex_bytes(message, 8) +
           " (only Note On and Note Off for pads 0-63 and button LEDs 100-107 and 112-119 "
           "are taken)");
  }
}

void PadInputHandler::finish_handled_now() {
  if (std::exchange(changed_, false)) state_.request_redraw();
}

}  // namespace gridlume
