/*
 * Checks what leaves the shared state when the grid, the link or the presets change: LED messages,
 * pad notes, listener calls, repaint requests and tray notices. The fixtures attach recording
 * doubles, the tests drive the engine, and take() both returns and empties the record, so a test
 * drains its setup before the step it judges. PublishingTest gives the controller's output and the
 * forward output one common record, which makes the order of LED messages and notes visible.
 */
#include "state/shared_state.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

using testing::CountingRepaint;
using testing::SentMessages;

// A pad in an LED message: its note and colour.
struct ShownPad {
  int note;
  int r, g, b;
  friend bool operator==(const ShownPad&, const ShownPad&) = default;
};

// Pads in each LED message.
std::vector<std::vector<ShownPad>> decode(const std::vector<MidiMessage>& messages) {
  std::vector<std::vector<ShownPad>> decoded;
  for (const MidiMessage& message : messages) {
    std::vector<ShownPad> pads;
    // A record counts as one pad under its first note; the range end at + 1 is not read. Two pads
    // make 7 + 16 + 1 = 24 bytes: records at 7 and 15, while 23 is the closing byte.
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
    // The handle comes before the link, so a repaint asked for by set_link() is counted and then
    // wiped: tests start from 0.
    state->notices().set_repaint_handle(repaint);
    state->engine().outputs().set_link(testing::recording_link(sent));
    repaint->count = 0;
    tray.emplace(*state);
  }

  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
  std::shared_ptr<SentMessages> sent = std::make_shared<SentMessages>();
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  std::optional<testing::TrayNotices> tray;
};

TEST_F(SharedStateTest, SetColorsSendsListedCellsInCallerOrderEvenWhenUnchanged) {
  const PadCell cells[] = {{7, 7}, {0, 0}, {3, 1}};
  state->engine().set_colors(cells, {0, 0, 0});  // already black
  // Notes run from the bottom row up, (7 - row) * 8 + col: {7, 7} is 7, {0, 0} is 56 and {3, 1} is
  // 4 * 8 + 1 = 33.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<ShownPad>>{{{7, 0, 0, 0}, {56, 0, 0, 0}, {33, 0, 0, 0}}}));
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(SharedStateTest, EmptyChangesSendNothingAndRequestNoRepaint) {
  state->engine().set_colors({}, {1, 2, 3});
  state->engine().set_modes({}, PadMode::toggle());
  state->engine().set_pads({});
  state->engine().pad_event(0, 0, true);  // a Static pad
  EXPECT_TRUE(sent->take().empty());
  EXPECT_EQ(repaint->count, 0);
  EXPECT_EQ(state->engine().grid_snapshot(), PadGrid{});
}

TEST_F(SharedStateTest, SetModesAndSetPadsUnlightAndSendDimmedColours) {
  const PadCell cell[] = {{0, 0}};
  state->engine().set_colors(cell, {255, 128, 0});
  state->engine().set_modes(cell, PadMode::toggle());
  state->engine().pad_event(0, 0, true);
  // Drops the setup's messages, so that the decode below sees just the two edits.
  sent->take();
  ASSERT_TRUE(state->engine().grid_snapshot().lit[0][0]);

  // The pad already has this mode, and setting it again still puts the light out.
  state->engine().set_modes(cell, PadMode::toggle());
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
  const std::pair<PadCell, Pad> pasted[] = {{{0, 1}, {PadMode::momentary(), {100, 100, 100}}}};
  state->engine().set_pads(pasted);
  // A dark pad is sent at a fifth of its colour, rounded: 255 gives 51, 128 gives 25.6 and so 26,
  // 100 gives 20.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<ShownPad>>{{{56, 51, 26, 0}}, {{57, 20, 20, 20}}}));
}

TEST_F(SharedStateTest, RadioPressSendsPressedPadThenDarkenedMemberInOneMessage) {
  const PadCell group[] = {{0, 0}, {5, 2}};
  state->engine().set_colors(group, {255, 0, 0});
  state->engine().set_modes(group, PadMode::radio(3));
  state->engine().pad_event(0, 0, true);
  sent->take();
  repaint->count = 0;

  state->engine().pad_event(5, 2, true);
  // Pad {5, 2} is note 2 * 8 + 2 = 18 and goes first at full colour; {0, 0} falls back to 255 / 5
  // = 51.
  EXPECT_EQ(decode(sent->take()),
            (std::vector<std::vector<ShownPad>>{{{18, 255, 0, 0}, {56, 51, 0, 0}}}));
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(SharedStateTest, RefreshSendsTwoMessagesTopHalfFirstWithoutRepaint) {
  state->engine().outputs().refresh_leds();
  const auto messages = decode(sent->take());
  ASSERT_EQ(messages.size(), 2u);
  ASSERT_EQ(messages[0].size(), 32u);
  ASSERT_EQ(messages[1].size(), 32u);
  // Row 0 starts at note 56 and row 3 ends at 39; the second half runs from row 4, note 24, to the
  // end of row 7, note 7.
  EXPECT_EQ(messages[0].front().note, 56);
  EXPECT_EQ(messages[0].back().note, 32 + 7);
  EXPECT_EQ(messages[1].front().note, 24);
  EXPECT_EQ(messages[1].back().note, 7);
  EXPECT_EQ(repaint->count, 0);
}

TEST_F(SharedStateTest, RemovingTheLinkClosesItAndStopsSending) {
  state->engine().outputs().set_link(std::nullopt);
  EXPECT_FALSE(state->engine().outputs().connected());
  // Set by the recording output's destructor, so the link has been destroyed, not just detached.
  EXPECT_TRUE(sent->closed);
  EXPECT_TRUE(tray->take(*state));
  EXPECT_EQ(repaint->count, 1);

  const PadCell cell[] = {{1, 1}};
  state->engine().set_colors(cell,
                             {1, 1, 1});  // no link: nothing sent, but the window still repaints
  state->engine().outputs().refresh_leds();
  EXPECT_TRUE(sent->take().empty());
  // One from removing the link and one from set_colors(); the refresh adds none.
  EXPECT_EQ(repaint->count, 2);
  EXPECT_EQ(state->engine().grid_snapshot().pads[1][1].color, (PadColor{1, 1, 1}));
}

TEST_F(SharedStateTest, ReplacingTheLinkClosesTheOldOne) {
  auto second = std::make_shared<SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(second));
  EXPECT_TRUE(sent->closed);
  EXPECT_TRUE(state->engine().outputs().connected());
  state->engine().outputs().refresh_leds();
  EXPECT_TRUE(sent->take().empty());
  EXPECT_EQ(second->take().size(), 2u);
}

TEST(SharedStateRepaint, RequestBeforeTheWindowExistsDoesNothing) {
  SharedState state{InitialState{}};
  state.notices().request_repaint();
  auto repaint = std::make_shared<CountingRepaint>();
  state.notices().set_repaint_handle(repaint);
  state.notices().request_repaint();
  // Just the last request counts: the early one was not kept for the handle to receive later.
  EXPECT_EQ(repaint->count, 1);
}

TEST(SharedStatePresetFields, ActivePresetIsReplacedWithoutSideEffects) {
  SharedState state{InitialState{{Preset{"A", {}, {}}}, std::string("A"), PadGrid{}}};
  testing::TrayNotices tray(state);
  EXPECT_EQ(state.presets().active(), "A");
  ASSERT_EQ(state.presets().list().size(), 1u);
  state.presets().set_active(std::nullopt);
  EXPECT_EQ(state.presets().active(), std::nullopt);
  EXPECT_FALSE(tray.take(state));
}

// What other programs are told: the forward output and a listener, seen through one
// recording shared with the controller's output so that their order shows.
class PublishingTest : public ::testing::Test {
 protected:
  struct Recorder : PadStateListener {
    std::vector<PadStateChange> changes;
    // Tests read the changes straight after an engine call and without a lock, so they rely on
    // this running before that call returns.
    void pads_changed(const PadStateChange& change) noexcept override { changes.push_back(change); }
  };

  PublishingTest() {
    // Modes are set before an output or listener is attached, so this setup leaves nothing in the
    // recordings.
    const PadCell toggle[] = {{0, 0}}, radio[] = {{1, 0}, {1, 1}};
    state->engine().set_modes(toggle, PadMode::toggle());
    state->engine().set_modes(radio, PadMode::radio(2));
    state->engine().outputs().set_link(testing::recording_link(sent));
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(sent));
    state->engine().outputs().add_listener(listener);
  }

  // LED messages are SysEx and start with 0xF0; the pad notes start with 0x90 for on or 0x80 for
  // off.
  static bool is_led(const MidiMessage& message) { return message[0] == 0xF0; }

  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
  std::shared_ptr<SentMessages> sent = std::make_shared<SentMessages>();
  std::shared_ptr<Recorder> listener = std::make_shared<Recorder>();
};

TEST_F(PublishingTest, EachLitChangeGoesOutOnceAfterItsLeds) {
  state->engine().pad_event(0, 0, true);   // toggle on: note 56
  state->engine().pad_event(0, 0, false);  // a toggle's release changes nothing
  state->engine().pad_event(0, 0, true);   // off
  state->engine().pad_event(1, 1, true);   // radio: 49 on
  state->engine().pad_event(1, 0, true);   // 48 on, 49 off
  std::string order;                       // L for an LED message, n for a note
  std::vector<MidiMessage> notes;
  for (const MidiMessage& message : sent->take()) {
    order += is_led(message) ? 'L' : 'n';
    if (!is_led(message)) notes.push_back(message);
  }
  // The four presses give four LED messages and the release none. The last press moves the radio
  // light, so its single LED message is followed by two notes.
  EXPECT_EQ(order, "LnLnLnLnn");
  EXPECT_EQ(notes,
            (std::vector<MidiMessage>{
                {0x90, 56, 127}, {0x80, 56, 0}, {0x90, 49, 127}, {0x90, 48, 127}, {0x80, 49, 0}}));
  ASSERT_EQ(listener->changes.size(), 4u);
  EXPECT_EQ(listener->changes[3].pads, (PadStates{{1, 0, true}, {1, 1, false}}));
  EXPECT_FALSE(listener->changes[3].applied_preset);
}

TEST_F(PublishingTest, EditsPublishOnlyWhatChangesALitState) {
  state->engine().pad_event(0, 0, true);
  listener->changes.clear();
  const PadCell cells[] = {{0, 0}, {5, 5}};
  state->engine().set_colors(cells, {9, 9, 9});  // colours: no lit state changes
  EXPECT_TRUE(listener->changes.empty());
  state->engine().set_modes(cells, PadMode::momentary());  // the lit toggle goes dark
  // {5, 5} changes mode as well, but it was dark and stays dark, so it is left out.
  ASSERT_EQ(listener->changes.size(), 1u);
  EXPECT_EQ(listener->changes[0].pads, (PadStates{{0, 0, false}}));
}

TEST_F(PublishingTest, APresetAppliedPublishesItsNameAndAll64States) {
  testing::TempDataHome home;  // the last preset's name is written there
  state->engine().pad_event(0, 0, true);
  sent->take();
  state->presets().apply(Preset{"Cold", {}, {}});
  ASSERT_EQ(listener->changes.size(), 2u);
  const PadStateChange& applied = listener->changes[1];
  EXPECT_EQ(applied.applied_preset, "Cold");
  // The full list goes out, including pads whose state did not change.
  EXPECT_EQ(applied.pads, all_pad_states(state->engine().grid_snapshot()));
  int notes = 0;
  for (const MidiMessage& message : sent->take()) notes += !is_led(message);
  EXPECT_EQ(notes, PAD_COUNT);
}

// A sync resends every state to its own audience only: the other one misses nothing, before
// or after it.
TEST_F(PublishingTest, ASyncTellsItsAudienceOnlyAndMakesNoOtherSkipAState) {
  // take() empties the record, so a call returns just the notes since the call before; the bare
  // call below uses this to drop the press.
  const auto notes = [&] {
    std::vector<MidiMessage> notes;
    for (const MidiMessage& message : sent->take())
      if (!is_led(message)) notes.push_back(message);
    return notes;
  };
  state->engine().pad_event(0, 0, true);
  notes();
  listener->changes.clear();
  state->send_all_states(PadEngine::Audience::Listeners);
  ASSERT_EQ(listener->changes.size(), 1u);
  EXPECT_EQ(listener->changes[0].pads, all_pad_states(state->engine().grid_snapshot()));
  EXPECT_TRUE(notes().empty()) << "the forward output was not asked";
  // The forward output did not get the sync but knew the pad as on from the press, so it must
  // still be told of the off.
  state->engine().pad_event(0, 0, true);  // off: both hear it
  EXPECT_EQ(notes(), (std::vector<MidiMessage>{{0x80, 56, 0}}));
  EXPECT_EQ(listener->changes.size(), 2u);

  state->send_all_states(PadEngine::Audience::ForwardOutput);
  EXPECT_EQ(notes().size(), std::size_t{PAD_COUNT});
  EXPECT_EQ(listener->changes.size(), 2u) << "the listeners were not asked";
  state->engine().pad_event(0, 0, true);
  EXPECT_EQ(notes(), (std::vector<MidiMessage>{{0x90, 56, 127}}));
  EXPECT_EQ(listener->changes.size(), 3u);
}

TEST_F(PublishingTest, WithoutAControllerStatesStillGoOut) {
  state->engine().outputs().set_link(std::nullopt);
  state->engine().pad_event(0, 0, true);
  // The removed link wrote to this record too, so a single note also shows that no LED message
  // went out.
  EXPECT_EQ(sent->take(), (std::vector<MidiMessage>{{0x90, 56, 127}}));
  EXPECT_EQ(listener->changes.size(), 1u);
}

}  // namespace
}  // namespace gridlume
