// The state's side of pad input: presses decoded by the device layer, applied to the grid.
#include "state/pad_input_handler.h"

#include "device/pad_input.h"

namespace gridlume {

void on_midi_message(std::span<const std::uint8_t> message,
                     const std::weak_ptr<SharedState>& state) {
  const std::optional<PadMessage> pad = decode_pad_message(message);
  if (!pad) return;
  if (const std::shared_ptr<SharedState> shared = state.lock())
    shared->pad_event(pad->row, pad->col, pad->pressed);
}

bool PadInputHandler::handle_now(std::span<const std::uint8_t> message) {
  const std::optional<PadMessage> pad = decode_pad_message(message);
  if (!pad) return true;  // nothing to do
  // LEDs still waiting for the link lock go first: this message waits behind them.
  if (unsent_) return false;
  std::shared_ptr<SharedState> shared = state_.lock();
  if (!shared) return true;
  SharedState::ImmediatePadEvent event = shared->try_pad_event(pad->row, pad->col, pad->pressed);
  held_ = std::move(shared);  // the same state as before, if any: never its last owner here
  if (!event.applied) return false;
  changed_ = changed_ || event.changed;
  unsent_ = std::move(event.unsent);
  return true;
}

void PadInputHandler::handle(std::span<const std::uint8_t> message) {
  held_.reset();  // what a handle_now that gave up left
  on_midi_message(message, state_);
}

void PadInputHandler::finish_handled_now() {
  const std::shared_ptr<SharedState> shared = std::move(held_);
  if (shared) shared->finish_pad_event({true, std::exchange(changed_, false), std::move(unsent_)});
  unsent_.reset();
}

}  // namespace gridlume
