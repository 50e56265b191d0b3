// The simulated controller's own animations, as the makers document them: what its dump
// shows at a given moment, at 120 BPM.
#include "sim/controller_leds.h"

#include <gtest/gtest.h>

#include <vector>

namespace gridlume {
namespace {

struct Moment {
  // A beat lasts 0.5 s at 120 BPM, so blinking at 1/4 repeats every 0.5 s and pulsing at 1/2 every
  // second.
  double seconds;
  PadColor shown;
};

TEST(ControllerLeds, TheDevicesOwnBlinkingAndPulsing) {
  struct Case {
    const char* name;
    SimModel model;
    std::vector<std::vector<std::uint8_t>> messages;
    // APC notes count from the bottom-left, so note 0 is index 56 and note 0x3F index 7; Launchpad
    // note 0x0B is 56 too.
    std::size_t pad;  // row-major from the top-left
    std::vector<Moment> moments;
  };
  const std::uint8_t lp[] = {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C};
  const std::vector<std::uint8_t> programmer = {lp[0], lp[1], lp[2], lp[3], lp[4],
                                                lp[5], 0x0E,  0x01,  0xF7};
  // The low half of a note's status byte selects brightness or animation, the last byte the
  // colour: 0x92 is 50 % on the APC, turning 255 into 128. Launchpad colours are expected as the
  // colour number three times, so 0x15 gives 21, 21, 21.
  const Case cases[] = {
      {"APC red at 100 %", SimModel::ApcMiniMk2, {{0x96, 0x00, 0x05}}, 56, {{0, {255, 0, 0}}}},
      {"APC red at 50 %", SimModel::ApcMiniMk2, {{0x92, 0x00, 0x05}}, 56, {{0, {128, 0, 0}}}},
      {"APC green blinking at 1/4",
       SimModel::ApcMiniMk2,
       {{0x9E, 0x00, 0x15}},
       56,
       {{0.1, {0, 255, 0}}, {0.3, {}}, {0.6, {0, 255, 0}}}},
      {"APC blue pulsing at 1/2",
       SimModel::ApcMiniMk2,
       {{0x9A, 0x3F, 0x2D}},
       7,
       {{0, {0, 0, 255}}, {0.5, {}}, {0.25, {0, 0, 128}}}},
      {"APC off", SimModel::ApcMiniMk2, {{0x9E, 0x00, 0x15}, {0x96, 0x00, 0x00}}, 56, {{0.1, {}}}},
      {"Launchpad flashing from what it showed",
       SimModel::LaunchpadX,
       {programmer, {0x90, 0x0B, 0x05}, {0x91, 0x0B, 0x15}},
       56,
       {{0.1, {5, 5, 5}}, {0.3, {21, 21, 21}}}},
      {"Launchpad pulsing",
       SimModel::LaunchpadX,
       {programmer, {0x92, 0x0B, 0x2D}},
       56,
       {{0, {45, 45, 45}}, {0.5, {}}}},
      {"Launchpad pulsing by SysEx",
       SimModel::LaunchpadX,
       {programmer, {lp[0], lp[1], lp[2], lp[3], lp[4], lp[5], 0x03, 0x02, 0x0B, 0x2D, 0xF7}},
       56,
       {{0, {45, 45, 45}}, {0.5, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerLeds leds;
    // Set before the messages, since 0x92 dims an APC pad but makes a Launchpad pad pulse.
    leds.model = c.model;
    for (const auto& message : c.messages) leds.apply(message);
    // Moments may go backwards (0.5, then 0.25), so shown must depend only on the time it is
    // given.
    for (const Moment& moment : c.moments)
      EXPECT_EQ(leds.shown(c.pad, moment.seconds), moment.shown) << moment.seconds;
  }
}

}  // namespace
}  // namespace gridlume
