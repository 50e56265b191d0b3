// Gridlume's own numbering: the APC mini mk2's.
#include "device/gridlume_numbering.h"

namespace gridlume {

namespace {
constexpr std::uint8_t FIRST_TRACK_NOTE = 100;
constexpr std::uint8_t FIRST_SCENE_NOTE = 112;
constexpr std::uint8_t SHIFT_NOTE = 122;
constexpr std::uint8_t FIRST_FADER = 48;
constexpr int FADERS = 9;
}  // namespace

// Rows count from the top but notes from the bottom, hence the flip: row 0, column 0 is 7 * 8 + 0
// = 56, and row 7, column 7 is note 7. The cell must lie on the grid, as nothing is checked.
std::uint8_t gridlume_pad_note(PadCell cell) {
  return static_cast<std::uint8_t>((GRID_SIZE - 1 - cell.row) * GRID_SIZE + cell.col);
}

// The inverse of `gridlume_pad_note`: note 56 gives 7 - 56 / 8 = row 0 and column 56 % 8 = 0.
std::optional<PadCell> gridlume_pad_at(std::uint8_t note) {
  if (note >= PAD_COUNT) return std::nullopt;
  return PadCell{static_cast<std::uint8_t>(GRID_SIZE - 1 - note / GRID_SIZE),
                 static_cast<std::uint8_t>(note % GRID_SIZE)};
}

// Expects 0-15. The two ranges do not touch: button 7 is note 107, button 8 is note 112.
std::uint8_t gridlume_button_note(int button) {
  return static_cast<std::uint8_t>(button < SCENE_BUTTONS ? FIRST_TRACK_NOTE + button
                                                          : FIRST_SCENE_NOTE + button - 8);
}

// Notes 108-111, in the gap between the ranges, belong to no button.
std::optional<int> gridlume_button_at(std::uint8_t note) {
  if (note >= FIRST_TRACK_NOTE && note < FIRST_TRACK_NOTE + 8) return note - FIRST_TRACK_NOTE;
  if (note >= FIRST_SCENE_NOTE && note < FIRST_SCENE_NOTE + 8) return note - FIRST_SCENE_NOTE + 8;
  return std::nullopt;
}

std::optional<ControlMessage> decode_gridlume_control(std::span<const std::uint8_t> message) {
  // A set high bit marks a status byte, so such a byte in a data position means this is no
  // complete three-byte message.
  if (message.size() != 3 || message[1] > 0x7F || message[2] > 0x7F) return std::nullopt;
  const int kind = message[0] >> 4;  // any channel
  const int number = message[1];
  if (kind == 0xB) {
    if (number < FIRST_FADER || number >= FIRST_FADER + FADERS) return std::nullopt;
    return ControlMessage{ControlMessage::Kind::Fader, number - FIRST_FADER, message[2]};
  }
  if (kind != 0x8 && kind != 0x9) return std::nullopt;
  // In MIDI a Note On with velocity 0 means release, so 0x90 100 0 and 0x80 100 64 both decode to
  // track button 0 with value 0.
  const int pressed = kind == 0x9 && message[2] != 0 ? 1 : 0;
  if (number == SHIFT_NOTE) return ControlMessage{ControlMessage::Kind::Shift, 0, pressed};
  const std::optional<int> button = gridlume_button_at(static_cast<std::uint8_t>(number));
  if (!button) return std::nullopt;
  if (*button < SCENE_BUTTONS) return ControlMessage{ControlMessage::Kind::Track, *button, pressed};
  return ControlMessage{ControlMessage::Kind::Scene, *button - SCENE_BUTTONS, pressed};
}

// Undoes `decode_gridlume_control` for valid controls, except that the channel is always the
// first. Fader 8 at 64 becomes 0xB0 56 64.
std::array<std::uint8_t, 3> gridlume_control_message(const ControlMessage& control) {
  const auto number = [&]() -> int {
    switch (control.kind) {
      case ControlMessage::Kind::Fader:
        return FIRST_FADER + control.index;
      case ControlMessage::Kind::Track:
        return gridlume_button_note(control.index);
      case ControlMessage::Kind::Scene:
        return gridlume_button_note(SCENE_BUTTONS + control.index);
      case ControlMessage::Kind::Shift:
        return SHIFT_NOTE;
    }
    return 0;
  }();
  // Keeps data bytes to seven bits. Values out of range wrap rather than clamp: 128 becomes 0.
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value & 0x7F); };
  if (control.kind == ControlMessage::Kind::Fader) return {0xB0, byte(number), byte(control.value)};
  // Any non-zero value counts as pressed and is sent as full velocity.
  if (control.value != 0) return {0x90, byte(number), 0x7F};
  return {0x80, byte(number), 0x00};
}

}  // namespace gridlume
