/*
 * Checks the grid rules on a plain PadGrid value, with no device or thread involved. Presses,
 * releases and set_lit change the lit flags in place and return the cells whose flag changed, so
 * an empty result means nothing is left to redraw. The later tests cover how edits reset that lit
 * state and how mode, lit flag and colour together become the values sent to the LEDs. Expected
 * lists are compared in order, so order is part of what is fixed here.
 */
#include "grid/pad_grid.h"

#include <gtest/gtest.h>

namespace gridlume {
namespace {

using Cells = PadCells;

// Cells not named keep the default mode, Static, and start dark. Since set_mode unlights its pad,
// a test that needs lit pads must set the flags after this call.
PadGrid grid_with(std::initializer_list<std::pair<PadCell, PadMode>> modes) {
  PadGrid grid;
  for (const auto& [cell, mode] : modes) set_mode(grid, cell, mode);
  return grid;
}

TEST(Press, StaticPadNeverChanges) {
  PadGrid grid;
  set_color(grid, {2, 2}, {255, 0, 0});
  const PadGrid before = grid;
  EXPECT_EQ(press(grid, 2, 2), Cells{});
  EXPECT_EQ(release(grid, 2, 2), Cells{});
  EXPECT_EQ(grid, before);
}

// The second press and the second release return nothing because the flag already has the value
// they would give it; a repeated event must not report a change.
TEST(Press, MomentaryLightsWhileHeld) {
  PadGrid grid = grid_with({{{1, 1}, PadMode::momentary()}});
  EXPECT_EQ(press(grid, 1, 1), (Cells{{1, 1}}));
  EXPECT_TRUE(grid.lit[1][1]);
  EXPECT_EQ(press(grid, 1, 1), Cells{});  // a second press without release
  EXPECT_EQ(release(grid, 1, 1), (Cells{{1, 1}}));
  EXPECT_FALSE(grid.lit[1][1]);
  EXPECT_EQ(release(grid, 1, 1), Cells{});
}

TEST(Press, ToggleFlipsOnEveryPressAndIgnoresReleases) {
  PadGrid grid = grid_with({{{0, 3}, PadMode::toggle()}});
  EXPECT_EQ(press(grid, 0, 3), (Cells{{0, 3}}));
  EXPECT_TRUE(grid.lit[0][3]);
  EXPECT_EQ(release(grid, 0, 3), Cells{});
  EXPECT_TRUE(grid.lit[0][3]);
  EXPECT_EQ(press(grid, 0, 3), (Cells{{0, 3}}));
  EXPECT_FALSE(grid.lit[0][3]);
}

TEST(Press, RadioPressDarkensOtherGroupMembersInRowMajorOrder) {
  PadGrid grid = grid_with({{{0, 0}, PadMode::radio(3)},
                            {{5, 2}, PadMode::radio(3)},
                            {{7, 7}, PadMode::radio(3)},
                            {{4, 4}, PadMode::radio(4)},
                            {{6, 6}, PadMode::toggle()}});
  grid.lit[0][0] = true;
  grid.lit[7][7] = true;  // not reachable by presses, but darkening must visit every member
  grid.lit[4][4] = true;
  grid.lit[6][6] = true;

  // The pressed pad comes first although (0, 0) precedes it on the grid; row-major order applies
  // only to the members that go dark after it.
  EXPECT_EQ(press(grid, 5, 2), (Cells{{5, 2}, {0, 0}, {7, 7}}));
  EXPECT_TRUE(grid.lit[5][2]);
  EXPECT_FALSE(grid.lit[0][0]);
  EXPECT_FALSE(grid.lit[7][7]);
  EXPECT_TRUE(grid.lit[4][4]) << "other groups are independent";
  EXPECT_TRUE(grid.lit[6][6]) << "toggles are never touched by radio presses";

  EXPECT_EQ(press(grid, 5, 2), Cells{}) << "pressing the lit member changes nothing";
  EXPECT_EQ(release(grid, 5, 2), Cells{});
  EXPECT_TRUE(grid.lit[5][2]);
}

// Group 0 must not be taken for "no group" or for a match with other groups: pressing (0, 1) in
// group 1 reports that pad alone and leaves (0, 0) lit.
TEST(Press, RadioGroupZeroIsAnOrdinaryGroup) {
  PadGrid grid = grid_with({{{0, 0}, PadMode::radio(0)}, {{0, 1}, PadMode::radio(1)}});
  press(grid, 0, 0);
  EXPECT_EQ(press(grid, 0, 1), (Cells{{0, 1}}));
  EXPECT_TRUE(grid.lit[0][0]);
}

// Feedback leaves a pad as a press would, and changes nothing that already is so.
TEST(SetLit, LeavesPadsAsAPressWouldAndOnlyReportsChanges) {
  PadGrid grid = grid_with({{{0, 0}, PadMode::toggle()},
                            {{0, 1}, PadMode::momentary()},
                            {{1, 0}, PadMode::radio(2)},
                            {{1, 1}, PadMode::radio(2)},
                            {{1, 2}, PadMode::radio(3)}});
  EXPECT_EQ(set_lit(grid, 0, 0, true), (Cells{{0, 0}}));
  EXPECT_EQ(set_lit(grid, 0, 0, true), Cells{}) << "already lit";
  EXPECT_EQ(set_lit(grid, 0, 1, true), (Cells{{0, 1}}));
  EXPECT_EQ(set_lit(grid, 0, 1, false), (Cells{{0, 1}}));
  EXPECT_EQ(set_lit(grid, 0, 1, false), Cells{});
  // Lit beforehand so that the group 2 changes below have a lit pad of group 3 they could wrongly
  // darken.
  set_lit(grid, 1, 2, true);
  EXPECT_EQ(set_lit(grid, 1, 0, true), (Cells{{1, 0}}));
  EXPECT_EQ(set_lit(grid, 1, 1, true), (Cells{{1, 1}, {1, 0}})) << "one lit pad per group";
  EXPECT_TRUE(grid.lit[1][2]) << "another group is left alone";
  // Leaves group 2 with no lit pad, a state that presses alone cannot reach, as pressing the lit
  // member changes nothing.
  EXPECT_EQ(set_lit(grid, 1, 1, false), (Cells{{1, 1}}));
  EXPECT_EQ(set_lit(grid, 7, 7, true), Cells{}) << "a Static pad has no lit state";
  EXPECT_FALSE(grid.lit[7][7]);
}

TEST(Edit, ModeAndPadWritesUnlightButColorKeepsLit) {
  PadGrid grid = grid_with({{{3, 3}, PadMode::toggle()}});
  press(grid, 3, 3);
  set_color(grid, {3, 3}, {1, 2, 3});
  EXPECT_TRUE(grid.lit[3][3]);
  // The mode written is the one the pad already has, and it still goes dark: the write itself
  // resets the lit state, not a difference in mode.
  set_mode(grid, {3, 3}, PadMode::toggle());
  EXPECT_FALSE(grid.lit[3][3]);
  press(grid, 3, 3);
  set_pad(grid, {3, 3}, {PadMode::toggle(), {9, 9, 9}});
  EXPECT_FALSE(grid.lit[3][3]);
  EXPECT_EQ(grid.pads[3][3].color, (PadColor{9, 9, 9}));
}

TEST(Dimming, WorkedValues) {
  // Unlit channels are a fifth of the full value, rounded to nearest: 128 / 5 = 25.6 gives 26, 8 /
  // 5 = 1.6 gives 2, and 7 / 5 = 1.4 gives 1. Small values can reach 0, as 2 does.
  const std::pair<int, int> cases[] = {{255, 51}, {200, 40}, {128, 26}, {100, 20},
                                       {8, 2},    {7, 1},    {2, 0},    {0, 0}};
  for (const auto& [channel, dimmed] : cases) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(dim_channel(static_cast<std::uint8_t>(channel)), dimmed);
  }
}

TEST(LedEntry, DimsOnlyUnlitStatefulPads) {
  struct Case {
    PadMode mode;
    bool lit;
    LedEntry expected;
  };
  const Case cases[] = {
      {PadMode::toggle(), false, {{0, 0}, 51, 26, 0}},
      {PadMode::toggle(), true, {{0, 0}, 255, 128, 0}},
      {PadMode::radio(2), false, {{0, 0}, 51, 26, 0}},
      {PadMode::static_mode(), false, {{0, 0}, 255, 128, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mode_name(c.mode.kind) + (c.lit ? " lit" : " unlit"));
    PadGrid grid;
    set_pad(grid, {0, 0}, {c.mode, {255, 128, 0}});
    // Must follow set_pad, which would clear the flag again.
    grid.lit[0][0] = c.lit;
    EXPECT_EQ(led_entry(grid, {0, 0}), c.expected);
  }
}

TEST(LedEntry, OrdersFollowTheCallerAndRowMajorForAll) {
  const PadGrid grid;
  // The repeated (7, 0) yields two entries: the list is neither sorted nor stripped of duplicates.
  const LedEntries picked = led_entries(grid, Cells{{7, 0}, {0, 7}, {7, 0}});
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(picked[0].cell, (PadCell{7, 0}));
  EXPECT_EQ(picked[1].cell, (PadCell{0, 7}));
  EXPECT_EQ(picked[2].cell, (PadCell{7, 0}));

  const LedEntries all = all_led_entries(grid);
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.front(), (LedEntry{{0, 0}, 0, 0, 0}));
  // With eight columns per row, index 8 is the first pad of the second row; a column-major list
  // would have (0, 1) here.
  EXPECT_EQ(all[8].cell, (PadCell{1, 0}));
  EXPECT_EQ(all.back(), (LedEntry{{7, 7}, 0, 0, 0}));
}

TEST(Capture, ColorsAndModesAreRowsOfColumns) {
  PadGrid grid;
  set_pad(grid, {1, 6}, {PadMode::radio(5), {4, 5, 6}});
  const auto captured_colors = colors(grid);
  const auto captured_modes = modes(grid);
  ASSERT_EQ(captured_colors.size(), 8u);
  ASSERT_EQ(captured_colors[1].size(), 8u);
  EXPECT_EQ(captured_colors[1][6], (PadColor{4, 5, 6}));
  EXPECT_EQ(captured_modes[1][6], PadMode::radio(5));
  // The mirrored cell is still Static, which shows that rows and columns were not swapped.
  EXPECT_EQ(captured_modes[6][1], PadMode::static_mode());
}

}  // namespace
}  // namespace gridlume
