// The state's side of pad input: presses decoded by the device layer, applied to the grid.
#include "state/pad_input_handler.h"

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
  const std::optional<PadMessage> pad = decode_pad_message(message);
  // LEDs still waiting for the link lock go first: this message waits behind them.
  if (unsent_) return false;
  if (!pad) return state_.try_pass_on(message);
  SharedState::ImmediatePadEvent event = state_.try_pad_event(pad->row, pad->col, pad->pressed);
  if (!event.applied) return false;
  changed_ = changed_ || event.changed;
  unsent_ = std::move(event.unsent);
  return true;
}

void PadInputHandler::handle(std::span<const std::uint8_t> message) {
  on_midi_message(message, state_);
}

void PadInputHandler::finish_handled_now() {
  state_.finish_pad_event({true, std::exchange(changed_, false), std::move(unsent_)});
  unsent_.reset();
}

}  // namespace gridlume
