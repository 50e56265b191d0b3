/*
 * Checks what a change to the pads sends to the controller and whether it asks the window to
 * redraw. A change updates the grid, goes out over the link as LED messages and requests one
 * repaint; here the link and the repaint handle are recorders. Taking the recorded messages also
 * empties the record, so tests do that after setup and then see only the next step. The later
 * tests cover links that go or are replaced, and a send that was held back while the link was
 * locked.
 */
#include "shared/shared_state.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace gridlume {
namespace {

using testing::CountingRepaint;
using testing::SentMessages;

// Pads in each LED message, as (note, r, g, b).
std::vector<std::vector<LedEntry>> decode(const std::vector<MidiMessage>& messages) {
  std::vector<std::vector<LedEntry>> decoded;
  for (const MidiMessage& message : messages) {
    std::vector<LedEntry> pads;
    // Pads start after 7 header bytes and take 8 bytes each; the strict comparison leaves out the
    // final end byte. With one pad the message has 16 bytes, so 7 passes and 15 stops. Each colour
    // is split into a high bit and 7 low bits, since MIDI data bytes stop at 127: 200 arrives as 1
    // and 72, and 1 << 7 | 72 gives 200 again.
    for (std::size_t at = 7; at + 8 < message.size(); at += 8)
      pads.push_back({message[at],
                      static_cast<std::uint8_t>(message[at + 2] << 7 | message[at + 3]),
                      static_cast<std::uint8_t>(message[at + 4] << 7 | message[at + 5]),
                      static_cast<std::uint8_t>(message[at + 6] << 7 | message[at + 7])});
    decoded.push_back(pads);
  }
  return decoded;
}

class SharedStateTest : public ::testing::Test {
 protected:
  SharedStateTest() {
    state->set_repaint_handle(repaint);
    state->set_link(testing::recording_link(sent));
    // Reset last, so that whatever attaching the handle and the link caused is not counted in the
    // tests.
    repaint->count = 0;
    state->tray_dirty = false;
  }

  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
  std::shared_ptr<SentMessages> sent = std::make_shared<SentMessages>();
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
};

TEST_F(SharedStateTest, SetColorsSendsListedCellsInCallerOrderEvenWhenUnchanged) {
  const PadCell cells[] = {{7, 7}, {0, 0}, {3, 1}};
  state->set_colors(cells, {0, 0, 0});  // already black
  // Notes count from the bottom left: (7 - row) * 8 + col. Cell (7, 7) is note 7, (0, 0) is 56 and
  // (3, 1) is 33, in the caller's order and not sorted.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<LedEntry>>{{{7, 0, 0, 0}, {56, 0, 0, 0}, {33, 0, 0, 0}}}));
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(SharedStateTest, EmptyChangesSendNothingAndRequestNoRepaint) {
  state->set_colors({}, {1, 2, 3});
  state->set_modes({}, PadMode::toggle());
  state->set_pads({});
  // A Static pad does not react to presses, so this event changes nothing either.
  state->pad_event(0, 0, true);  // a Static pad
  EXPECT_TRUE(sent->take().empty());
  EXPECT_EQ(repaint->count, 0);
  EXPECT_EQ(state->grid_snapshot(), PadGrid{});
}

TEST_F(SharedStateTest, SetModesAndSetPadsUnlightAndSendDimmedColours) {
  const PadCell cell[] = {{0, 0}};
  state->set_colors(cell, {255, 128, 0});
  state->set_modes(cell, PadMode::toggle());
  state->pad_event(0, 0, true);
  sent->take();
  ASSERT_TRUE(state->grid_snapshot().lit[0][0]);

  // Setting the mode a pad already has still turns it off; the call is no shortcut for equal
  // modes.
  state->set_modes(cell, PadMode::toggle());
  EXPECT_FALSE(state->grid_snapshot().lit[0][0]);
  const std::pair<PadCell, Pad> pasted[] = {{{0, 1}, {PadMode::momentary(), {100, 100, 100}}}};
  state->set_pads(pasted);
  // An unlit Toggle or Momentary pad shows a fifth of its colour, rounded: 255 becomes 51, 128
  // becomes 26 (from 25.6) and 100 becomes 20. Each call sends its own message.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<LedEntry>>{{{56, 51, 26, 0}}, {{57, 20, 20, 20}}}));
}

TEST_F(SharedStateTest, RadioPressSendsPressedPadThenDarkenedMemberInOneMessage) {
  const PadCell group[] = {{0, 0}, {5, 2}};
  state->set_colors(group, {255, 0, 0});
  // Both pads join the same radio group, in which lighting one darkens the other.
  state->set_modes(group, PadMode::radio(3));
  state->pad_event(0, 0, true);
  sent->take();
  repaint->count = 0;

  state->pad_event(5, 2, true);
  // The pressed pad (5, 2) is note 18 at full red, followed by (0, 0), note 56, dimmed from 255 to
  // 51. One message carries both.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<LedEntry>>{{{18, 255, 0, 0}, {56, 51, 0, 0}}}));
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(SharedStateTest, RefreshSendsTwoMessagesTopHalfFirstWithoutRepaint) {
  state->refresh_leds();
  const auto messages = decode(sent->take());
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].size(), 32u);
  ASSERT_EQ(messages[1].size(), 32u);
  // The first message holds rows 0 to 3, notes 56 down to the row that ends at 39; the second
  // starts at row 4 with note 24 and ends at note 7.
  EXPECT_EQ(messages[0].front().note, 56);
  EXPECT_EQ(messages[0].back().note, 32 + 7);
  EXPECT_EQ(messages[1].front().note, 24);
  EXPECT_EQ(messages[1].back().note, 7);
  EXPECT_EQ(repaint->count, 0);
}

TEST_F(SharedStateTest, RemovingTheLinkClosesItAndStopsSending) {
  state->set_link(std::nullopt);
  EXPECT_FALSE(state->connected);
  EXPECT_TRUE(sent->closed);
  EXPECT_TRUE(state->tray_dirty);
  EXPECT_EQ(repaint->count, 1);

  const PadCell cell[] = {{1, 1}};
  state->set_colors(cell, {1, 1, 1});  // no link: nothing sent, but the window still repaints
  state->refresh_leds();
  EXPECT_TRUE(sent->take().empty());
  // One repaint came from removing the link and one from the colour change; the refresh adds none.
  EXPECT_EQ(repaint->count, 2);
  EXPECT_EQ(state->grid_snapshot().pads[1][1].color, (PadColor{1, 1, 1}));
}

TEST_F(SharedStateTest, ReplacingTheLinkClosesTheOldOne) {
  auto second = std::make_shared<SentMessages>();
  state->set_link(testing::recording_link(second));
  EXPECT_TRUE(sent->closed);
  EXPECT_TRUE(state->connected);
  // Only the new link gets the two refresh messages; the closed one stays silent.
  state->refresh_leds();
  EXPECT_TRUE(sent->take().empty());
  EXPECT_EQ(second->take().size(), 2u);
}

// A press on the MIDI service's thread found the link lock taken and left its LEDs for later;
// meanwhile the same pad changed again and went out. The later send of the older state is
// dropped: the controller ends as the grid is.
TEST_F(SharedStateTest, AnOlderStateOfAPadIsNeverSentAfterANewerOne) {
  const PadCell cell[] = {{0, 0}};
  state->set_modes(cell, PadMode::toggle());
  state->set_colors(cell, {200, 100, 50});
  sent->take();
  SharedState::ImmediatePadEvent held_back;
  {
    // The holder keeps the link lock only within this block; the press after it needs the lock
    // free to send at once.
    testing::LinkLockHolder holder(*state);
    // The grid changes immediately even though sending is impossible; the pads still to be sent
    // are returned in unsent.
    held_back = state->try_pad_event(0, 0, true);  // lit, not sent
  }
  ASSERT_FALSE(held_back.unsent.empty());
  state->pad_event(0, 0, true);  // dark again, sent at once
  const auto newer = sent->take();
  // The second press already sent a newer state of this pad, so finishing the first one must not
  // light the LED again.
  state->finish_pad_event(held_back);
  EXPECT_TRUE(sent->take().empty()) << "the lit state is older than the dark one sent";
  EXPECT_EQ(newer, build_led_messages(led_entries(state->grid_snapshot(), cell)));
}

TEST(SharedStateRepaint, RequestBeforeTheWindowExistsDoesNothing) {
  SharedState state{InitialState{}};
  state.request_repaint();
  auto repaint = std::make_shared<CountingRepaint>();
  state.set_repaint_handle(repaint);
  state.request_repaint();
  // The request made before the handle existed is not kept for later, otherwise the count would be
  // 2.
  EXPECT_EQ(repaint->count, 1);
}

TEST(SharedStatePresetFields, ActivePresetIsReplacedWithoutSideEffects) {
  SharedState state{InitialState{{Preset{"A", {}, {}}}, std::string("A"), PadGrid{}}};
  EXPECT_EQ(state.active_preset(), "A");
  ASSERT_EQ(state.preset_list().size(), 1u);
  // Changes only the name: the tray flag stays clear, so a caller that wants the tray updated has
  // to see to that itself.
  state.set_active_preset(std::nullopt);
  EXPECT_EQ(state.active_preset(), std::nullopt);
  EXPECT_FALSE(state.tray_dirty);
}

}  // namespace
}  // namespace gridlume
