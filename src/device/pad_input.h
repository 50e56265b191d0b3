// Turning the controller's Note On / Note Off messages into pad presses and releases, and
// other programs' feedback into pad states and button LEDs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace gridlume {

struct PadMessage {
  int row;
  int col;
  bool pressed;
};

// A Note On or Note Off of a grid pad, on any channel; none for everything else.
std::optional<PadMessage> decode_pad_message(std::span<const std::uint8_t> message);

// The controller's 16 round buttons with LEDs: track buttons (notes 100-107, red) and scene
// buttons (notes 112-119, green). Their LED values are the controller's: 0 off, 1 on, 2 blink.
constexpr int BUTTON_LED_COUNT = 16;
constexpr std::uint8_t BUTTON_LED_BLINK = 2;
// The button's place among the 16, or none for another note.
std::optional<int> button_led_index(std::uint8_t note);
std::uint8_t button_led_note(int index);

// The controller's other controls, as other programs are told of them: the nine faders (0-8
// from the left, 8 the master; control changes 48-56, value 0-127), the track and scene
// buttons (0-7; pressed 1 or released 0) and Shift.
struct ControlMessage {
  enum class Kind { Fader, Track, Scene, Shift };
  Kind kind = Kind::Fader;
  int index = 0;
  int value = 0;
  friend bool operator==(const ControlMessage&, const ControlMessage&) = default;
};
// None for anything that is not one of these controls (pads included), on any channel.
std::optional<ControlMessage> decode_control(std::span<const std::uint8_t> message);

// The pad modes the controller switches between on its own (Shift and a scene button) and
// reports in a SysEx. Gridlume's LEDs show in Session mode only.
enum class DeviceMode : std::uint8_t { Session, Note, Drum };
// "Session", "Note" or "Drum".
const char* device_mode_name(DeviceMode mode);
// The controller's report of its pad mode, F0 47 7F 4F 62 00 01 <mode> F7; none for anything
// else, and for a mode number not in the table.
std::optional<DeviceMode> decode_device_mode(std::span<const std::uint8_t> message);

// What another program tells Gridlume on its feedback port.
struct FeedbackMessage {
  enum class Kind { PadLit, ButtonLed, Ignored };
  Kind kind = Kind::Ignored;
  int row = 0, col = 0;  // PadLit
  bool lit = false;
  std::uint8_t note = 0;   // ButtonLed
  std::uint8_t value = 0;  // 0 off, 1 on, 2 blink
};

// Note On (velocity > 0) or Note Off (or velocity 0) at a pad's note, any channel: that pad's
// lit state. Note On at a button's note with velocity 0-2, or Note Off there: its LED.
// Anything else, including a malformed message, is ignored.
FeedbackMessage decode_feedback(std::span<const std::uint8_t> message);

}  // namespace gridlume
