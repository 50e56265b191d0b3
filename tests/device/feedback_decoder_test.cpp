/*
 * Checks the two decoders that turn raw MIDI bytes into something the program can act on: one for
 * feedback that sets pad states and button LEDs, one for faders, buttons and Shift. Each takes a
 * single message and keeps nothing between calls, so the tests are tables of bytes and expected
 * results. Messages outside the known notes and controllers are ignored, not reported as errors.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"

namespace gridlume {
namespace {

using Kind = FeedbackMessage::Kind;

TEST(DecodeFeedback, TakesPadStatesAndButtonLedsOnly) {
  struct Case {
    std::vector<std::uint8_t> message;
    Kind kind;
    int row = 0, col = 0;
    bool lit = false;
    std::uint8_t value = 0;
  };
  // The channel is the low half of the status byte and plays no part, so 0x90 and 0x9F are both
  // Note On. The three-byte SysEx has the right length and is turned away by its status. A Note
  // Off means dark or LED value 0 whatever its velocity, as 0x40 shows.
  const Case cases[] = {
      {{0x90, 0x00, 0x7F}, Kind::PadLit, 7, 0, true},   // bottom-left pad, channel 1
      {{0x9F, 0x3F, 0x01}, Kind::PadLit, 0, 7, true},   // top-right, channel 16
      {{0x90, 0x3F, 0x00}, Kind::PadLit, 0, 7, false},  // velocity 0 darkens
      {{0x85, 0x38, 0x40}, Kind::PadLit, 0, 0, false},  // Note Off, any velocity
      {{0x90, 0x40, 0x7F}, Kind::Ignored},              // 64: past the pads
      {{0x90, 0x63, 0x01}, Kind::Ignored},              // 99: below the buttons
      {{0x90, 0x64, 0x01}, Kind::ButtonLed, 0, 0, false, 1},
      {{0x90, 0x6B, 0x02}, Kind::ButtonLed, 0, 0, false, 2},  // 107 blinks
      {{0x90, 0x6C, 0x01}, Kind::Ignored},                    // 108
      {{0x90, 0x70, 0x00}, Kind::ButtonLed, 0, 0, false, 0},  // 112 off
      {{0x80, 0x77, 0x40}, Kind::ButtonLed, 0, 0, false, 0},  // 119, Note Off
      {{0x90, 0x78, 0x01}, Kind::Ignored},                    // 120
      {{0x90, 0x64, 0x03}, Kind::Ignored},                    // not one of the LED's values
      {{0x90, 0x7A, 0x01}, Kind::Ignored},                    // Shift has no LED
      {{0xB0, 0x30, 0x7F}, Kind::Ignored},                    // a control change
      {{0xA0, 0x00, 0x7F}, Kind::Ignored},                    // aftertouch
      {{0x90, 0x00}, Kind::Ignored},                          // short
      {{0x90, 0x00, 0x7F, 0x00}, Kind::Ignored},              // long
      {{0x90, 0x80, 0x7F}, Kind::Ignored},                    // a data byte with its top bit
      {{0x00, 0x00, 0x7F}, Kind::Ignored},                    // running status: no status
      {{0xF0, 0x7E, 0xF7}, Kind::Ignored},
      {{}, Kind::Ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.message));
    const FeedbackMessage decoded = decode_feedback(c.message);
    ASSERT_EQ(decoded.kind, c.kind);
    // The cell, button and value have a meaning only for their own kind, so an ignored message is
    // checked by kind alone.
    if (c.kind == Kind::PadLit) {
      EXPECT_EQ(decoded.cell, (PadCell{std::uint8_t(c.row), std::uint8_t(c.col)}));
      EXPECT_EQ(decoded.lit, c.lit);
    } else if (c.kind == Kind::ButtonLed) {
      // Mapping the button back to its note must give the byte that came in: 0x6B has to return as
      // 107.
      EXPECT_EQ(gridlume_button_note(decoded.button), c.message[1]);
      EXPECT_EQ(decoded.value, c.value);
    }
  }
}

TEST(DecodeControl, FadersButtonsAndShiftOnly) {
  using Control = ControlMessage::Kind;
  // Controllers 48 to 56 give faders 0 to 8 with the value passed on as it is. Notes 100 to 107
  // and 112 to 119 give an index from 0 to 7, and their velocity shrinks to 1 for a press or 0 for
  // a release. Shift, note 122, is taken here although the feedback decoder ignores it.
  const std::pair<std::vector<std::uint8_t>, std::optional<ControlMessage>> cases[] = {
      {{0xB0, 48, 0}, ControlMessage{Control::Fader, 0, 0}},
      {{0xB3, 56, 127}, ControlMessage{Control::Fader, 8, 127}},  // the master, any channel
      {{0xB0, 47, 10}, std::nullopt},
      {{0xB0, 57, 10}, std::nullopt},
      {{0x90, 100, 127}, ControlMessage{Control::Track, 0, 1}},
      {{0x80, 107, 127}, ControlMessage{Control::Track, 7, 0}},
      {{0x90, 112, 0}, ControlMessage{Control::Scene, 0, 0}},  // velocity 0 is a release
      {{0x90, 119, 1}, ControlMessage{Control::Scene, 7, 1}},
      {{0x90, 122, 127}, ControlMessage{Control::Shift, 0, 1}},
      {{0x90, 0x38, 127}, std::nullopt},  // a pad
      {{0x90, 108, 127}, std::nullopt},
      {{0xB0, 48}, std::nullopt},
      {{0xE0, 0, 64}, std::nullopt},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(message));
    // Comparing the optionals covers both outcomes: an unexpected control fails against nullopt
    // just as a wrong index or value does.
    EXPECT_EQ(decode_gridlume_control(message), expected);
  }
}

}  // namespace
}  // namespace gridlume
