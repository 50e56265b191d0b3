#include "grid/pad_light.h"

#include <gtest/gtest.h>

#include <set>

#include "grid/pad_grid.h"

namespace gridlume {
namespace {

constexpr PadCell CELL{2, 5};
constexpr PadColor RED{255, 0, 0};

PadGrid grid_with(const Pad& pad, bool lit = false) {
  PadGrid grid;
  set_pad(grid, CELL, pad);
  grid.lit[CELL.row][CELL.col] = lit;
  return grid;
}

// How often the pad's colour changes over `seconds`, sampled every millisecond.
int changes_over(const PadGrid& grid, double seconds, double bpm) {
  int changes = 0;
  PadColor last = shown_color(grid, CELL, {0, bpm});
  for (int ms = 1; ms <= seconds * 1000; ++ms) {
    const PadColor now = shown_color(grid, CELL, {ms / 1000.0 * bpm / 60, bpm});
    changes += now != last;
    last = now;
  }
  return changes;
}

TEST(PadLight, RatesByName) {
  const std::pair<const char*, double> cases[] = {{"1/24", 1.0 / 6}, {"1/16", 0.25}, {"1/8", 0.5},
                                                  {"1/4", 1},        {"1/2", 2},     {"1", 4}};
  for (const auto& [name, beats] : cases) {
    SCOPED_TRACE(name);
    const std::optional<LightRate> rate = rate_named(name);
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate_name(*rate), name);
    EXPECT_DOUBLE_EQ(cycle_beats(*rate), beats);
  }
  EXPECT_FALSE(rate_named("1/3"));
  EXPECT_FALSE(rate_named(""));
}

// A blink at 1/4 changes twice a beat: about 16 times in 4 s at 120 BPM, twice as often at
// 240; it is lit for the first half of each cycle.
TEST(PadLight, BlinkFollowsTheTempo) {
  const PadGrid grid =
      grid_with({PadMode::static_mode(), RED, PadLight::blink(LightRate::Quarter)});
  EXPECT_EQ(changes_over(grid, 4, 120), 16);
  EXPECT_EQ(changes_over(grid, 4, 240), 32);
  EXPECT_EQ(shown_color(grid, CELL, {0.25}), RED);
  EXPECT_EQ(shown_color(grid, CELL, {0.75}), PadColor{});
}

// A pulse goes from the colour to dark in the middle of its cycle and back, in at least 8
// levels at 1/4 and slower; faster ones take fewer steps.
TEST(PadLight, PulseShowsAtLeastEightLevels) {
  for (const LightRate rate : {LightRate::Quarter, LightRate::Half, LightRate::Whole}) {
    SCOPED_TRACE(rate_name(rate));
    for (const double bpm : {60.0, 120.0, 300.0}) {
      const PadGrid grid = grid_with({PadMode::static_mode(), RED, PadLight::pulse(rate)});
      std::set<int> levels;
      for (int sample = 0; sample < 1000; ++sample)
        levels.insert(shown_color(grid, CELL, {cycle_beats(rate) * sample / 1000, bpm}).r);
      EXPECT_GE(levels.size(), 8u) << bpm;
      EXPECT_TRUE(levels.contains(255) && levels.contains(0));
      EXPECT_EQ(shown_color(grid, CELL, {0, bpm}), RED);
      EXPECT_EQ(shown_color(grid, CELL, {cycle_beats(rate) / 2, bpm}), PadColor{});
    }
  }
  EXPECT_LT(light_steps(PadLight::pulse(LightRate::Sixteenth), 120), 14);
}

// Walking from step to step, each named step begins a new level, so a timer set for it never
// finds that nothing has moved yet; the steps of one rate fall at the same beats for every pad.
TEST(PadLight, NextStepAlwaysMovesOn) {
  for (int rate = 0; rate < LIGHT_RATES; ++rate) {
    for (const PadLight::Kind kind : {PadLight::Kind::Blink, PadLight::Kind::Pulse}) {
      const PadLight light{kind, static_cast<LightRate>(rate)};
      SCOPED_TRACE(std::string(light_name(kind)) + " " + std::string(rate_name(light.rate)));
      LightTime time{0, 133};
      const int steps = light_steps(light, time.bpm);
      for (int step = 1; step <= 3 * steps; ++step) {
        time.beats = next_step_beats(light, time);
        EXPECT_NEAR(time.beats, step * cycle_beats(light.rate) / steps, 1e-9);
        EXPECT_NEAR(next_step_beats(light, time), (step + 1) * cycle_beats(light.rate) / steps,
                    1e-9);
      }
    }
  }
}

// What moves: a moving light on a Static pad always, on another only while lit (unlit it is
// dimmed and still), a Remote pad as its program set it; a black pad never.
TEST(PadLight, WhichPadsMove) {
  const PadLight blink = PadLight::blink(LightRate::Quarter);
  struct Case {
    const char* name;
    PadGrid grid;
    bool moves;
    PadColor still;  // at beat 0
  };
  PadGrid remote = grid_with({PadMode::static_mode(), RED, PadLight::remote()});
  PadGrid remote_blinking = remote;
  remote_blinking.remote[CELL.row][CELL.col] = {{0, 255, 0}, blink};
  const Case cases[] = {
      {"static blink", grid_with({PadMode::static_mode(), RED, blink}), true, RED},
      {"toggle blink unlit", grid_with({PadMode::toggle(), RED, blink}), false, {51, 0, 0}},
      {"toggle blink lit", grid_with({PadMode::toggle(), RED, blink}, true), true, RED},
      {"black blink", grid_with({PadMode::static_mode(), {}, blink}), false, {}},
      {"solid", grid_with({PadMode::static_mode(), RED}), false, RED},
      {"remote before its program speaks", remote, false, {}},
      {"remote blinking", remote_blinking, true, {0, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(light_moves(c.grid, CELL), c.moves);
    EXPECT_EQ(next_light_step(c.grid, {0.1}).has_value(), c.moves);
    EXPECT_EQ(shown_color(c.grid, CELL, {0}), c.still);
  }
}

TEST(PadLight, RemotePadsHaveNoLitState) {
  PadGrid grid = grid_with({PadMode::toggle(), RED});
  press(grid, CELL.row, CELL.col);
  set_light(grid, CELL, PadLight::remote());
  EXPECT_FALSE(grid.lit[CELL.row][CELL.col]);
  EXPECT_TRUE(press(grid, CELL.row, CELL.col).empty());
  EXPECT_TRUE(set_lit(grid, CELL.row, CELL.col, true).empty());
  EXPECT_FALSE(grid.lit[CELL.row][CELL.col]);
}

}  // namespace
}  // namespace gridlume
