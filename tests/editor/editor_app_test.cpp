/*
 * Runs a real EditorApp over a real SharedState in headless ImGui frames and checks the selection,
 * clipboard text, status line, pad engine and drawn colours. Pointer input goes into ImGui at
 * points computed from the layout constants, while commands such as copy arrive as flags of a
 * FakeFrame, which also records what the app asks of its window. The app takes up input, notices
 * and engine changes when a frame runs, so a test changes something, runs a frame and then looks.
 * Key mapping and pad labels are plain functions and are tested without a window.
 */
#include "editor/editor_app.h"
#include "gui/key_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "editor/grid_view.h"
#include "headless_gui.h"
#include "support/fakes.h"

namespace gridlume {
namespace {

using testing::FakeFrame;
using Cells = std::vector<PadCell>;

// The layout at 900 x 820: 20-point margins, everything in view without a scrollbar; the grid
// starts under the header (14 + 18 + 14 points), its separator line and the central area's
// 8-point margin.
constexpr float GRID_LEFT = 20, GRID_TOP = 14 + 18 + 14 + 1 + 8;
// From 900 points go two margins of 20 and seven gaps of 6, leaving 818 / 8 = 102.25 points a pad
// and half that, 51.125, for its height. A change to the window size, margins or gaps in the
// editor has to be repeated here, or the clicks miss their pads.
constexpr float PAD_WIDTH = (900 - 40 - 42) / 8.0f, PAD_HEIGHT = PAD_WIDTH / 2, GAP = 6;

// Top-left corner of a pad in window points: pad (1, 1) starts at 20 + 108.25 = 128.25 across and
// 55 + 57.125 = 112.125 down.
ImVec2 pad_min(int row, int col) {
  return {GRID_LEFT + col * (PAD_WIDTH + GAP), GRID_TOP + row * (PAD_HEIGHT + GAP)};
}
ImVec2 pad_centre(int row, int col) {
  const ImVec2 min = pad_min(row, col);
  return {min.x + PAD_WIDTH / 2, min.y + PAD_HEIGHT / 2};
}

// Gives each test a fresh app on a grid with known pads. Tests act through click and command,
// which run the frames themselves, and read results from app or from state's engine.
class EditorAppTest : public ::testing::Test {
 public:
  EditorAppTest() {
    PadGrid grid;
    // The block from (2, 2) to (3, 3) holds four different colours, so a copy in the wrong order
    // shows. The other pads named here cover Static and Toggle, and the rest of the grid keeps its
    // defaults.
    set_pad(grid, {0, 0}, {PadMode::static_mode(), {0x1E, 0x90, 0xFF}});
    set_pad(grid, {0, 1}, {PadMode::toggle(), {255, 255, 255}});
    set_pad(grid, {2, 2}, {PadMode::radio(3), {255, 0, 0}});
    set_pad(grid, {2, 3}, {PadMode::momentary(), {0, 255, 0}});
    set_pad(grid, {3, 2}, {PadMode::static_mode(), {0, 0, 255}});
    set_pad(grid, {3, 3}, {PadMode::static_mode(), {9, 9, 9}});
    state = std::make_shared<SharedState>(InitialState{{}, std::nullopt, grid});
    // The app starts from the engine's own snapshot, so both agree before the first frame.
    app = std::make_unique<EditorApp>(state, nullptr, NoticeReader(state->notices()),
                                      state->engine().grid_snapshot(), gui.fonts);
  }

  const ImDrawData& frame(FakeFrame& answers) { return gui.frame(*app, answers); }
  void click(int row, int col, bool shift = false) { gui.click(*app, pad_centre(row, col), shift); }
  // Runs one frame with one command flag set; the member pointer picks copy, paste or erase.
  // Without focus the frame asks ImGui whether a text field is active, as the real toolkit does.
  void command(bool FakeFrame::*which, bool focus = false) {
    FakeFrame answers;
    answers.*which = true;
    if (focus) answers.focus = true;
    frame(answers);
    // Overwritten on every call, so it is empty after a command that put nothing on the clipboard.
    last_clipboard = answers.clipboard;
  }

  // Declared before app and so destroyed after it: the app uses the fonts and the ImGui context
  // that live in here.
  testing::HeadlessGui gui;
  std::shared_ptr<SharedState> state;
  std::unique_ptr<EditorApp> app;
  std::optional<std::string> last_clipboard;
};

TEST_F(EditorAppTest, ClicksShiftClicksAndDragsSelect) {
  // The steps run in order on one app, and each starts from the anchor and selection the previous
  // one left. A shift-click spans the rectangle between anchor and clicked pad and leaves the
  // anchor alone, which is why the second one can give a smaller selection than the first.
  struct Step {
    const char* what;
    std::function<void(EditorAppTest&)> act;
    std::optional<PadCell> anchor;
    Cells selection;
  };
  const Step steps[] = {
      {"shift-click without anchor acts as a click",
       [](auto& t) { t.click(2, 5, true); },
       PadCell{2, 5},
       {{2, 5}}},
      {"click", [](auto& t) { t.click(2, 5); }, PadCell{2, 5}, {{2, 5}}},
      {"shift-click",
       [](auto& t) { t.click(0, 7, true); },
       PadCell{2, 5},
       {{0, 5}, {0, 6}, {0, 7}, {1, 5}, {1, 6}, {1, 7}, {2, 5}, {2, 6}, {2, 7}}},
      {"shift-click again",
       [](auto& t) { t.click(4, 4, true); },
       PadCell{2, 5},
       {{2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 4}, {4, 5}}},
      {"gap right of a pad",
       [](auto& t) {
         const ImVec2 min = pad_min(0, 0);
         // The middle of the gap, at 125.25 points, where pad (0, 1) starts only at 128.25: a gap
         // belongs to the pad on its left.
         t.gui.click(*t.app, {min.x + PAD_WIDTH + GAP / 2, min.y + 5});
       },
       PadCell{0, 0},
       {{0, 0}}},
      {"gap below a pad",
       [](auto& t) {
         const ImVec2 min = pad_min(1, 1);
         // At 166.25 points, short of row 2 at 169.25: a gap belongs to the pad above it.
         t.gui.click(*t.app, {min.x + 5, min.y + PAD_HEIGHT + GAP / 2});
       },
       PadCell{1, 1},
       {{1, 1}}},
      {"click outside the grid keeps the selection",
       [](auto& t) {
         // The grid ends at 55 + 8 * 51.125 + 7 * 6 = 506 points, so this lies below it.
         t.gui.click(*t.app, {450, 700});
       },
       PadCell{1, 1},
       {{1, 1}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(app->anchor(), step.anchor);
    EXPECT_EQ(app->selection(), step.selection);
  }
}

TEST_F(EditorAppTest, DragFollowsThePointerAndShrinksBack) {
  gui.move_to(pad_centre(6, 1));
  // One frame with the pointer in place before the button goes down, as in HeadlessGui::click.
  gui.frame(*app);
  gui.set_button(true);
  gui.frame(*app);
  EXPECT_EQ(app->selection(), (Cells{{6, 1}}));
  gui.move_to(pad_centre(3, 3));
  gui.frame(*app);
  // The press at (6, 1) stays one corner and the pointer is the other: rows 3 to 6 and columns 1
  // to 3. cell_rectangle is given the top-left and bottom-right corners here.
  EXPECT_EQ(app->selection(), cell_rectangle({3, 1}, {6, 3}));
  gui.move_to({450, 790});  // outside the grid: unchanged
  gui.frame(*app);
  EXPECT_EQ(app->selection(), cell_rectangle({3, 1}, {6, 3}));
  gui.move_to(pad_centre(6, 1));
  gui.frame(*app);
  // The rectangle follows from the anchor and the present pointer instead of growing, so coming
  // back leaves one pad.
  EXPECT_EQ(app->selection(), (Cells{{6, 1}}));
  gui.set_button(false);
  gui.frame(*app);
  EXPECT_EQ(app->anchor(), (PadCell{6, 1}));
}

TEST_F(EditorAppTest, CopyRecordsOffsetsFromTheAnchorAndPutsHexColoursOnTheClipboard) {
  command(&FakeFrame::copy);
  EXPECT_EQ(last_clipboard, std::nullopt) << "nothing selected: nothing happens";
  EXPECT_EQ(app->status(), std::nullopt);

  // The anchor is the bottom-right pad of the block, so the offsets come out negative: (2, 2) is
  // stored as (2 - 3, 2 - 3) = (-1, -1).
  click(3, 3);
  click(2, 2, true);
  command(&FakeFrame::copy);
  const PadGrid grid = state->engine().grid_snapshot();
  EXPECT_EQ(app->copy_buffer(), (std::vector<CopiedPad>{{-1, -1, grid.pads[2][2]},
                                                        {-1, 0, grid.pads[2][3]},
                                                        {0, -1, grid.pads[3][2]},
                                                        {0, 0, grid.pads[3][3]}}));
  // The colours go row by row like the selection, with two digits for each channel, so 9 is
  // written as 09.
  EXPECT_EQ(last_clipboard, "#FF0000 #00FF00 #0000FF #090909");
  EXPECT_EQ(app->status(), "Copied 4 pads");

  click(0, 0);
  command(&FakeFrame::copy);
  EXPECT_EQ(last_clipboard, "#1E90FF");
  EXPECT_EQ(app->status(), "Copied 1 pad");
}

TEST_F(EditorAppTest, PasteDropsPadsOutsideTheGridAndSelectsWhatLanded) {
  command(&FakeFrame::paste);  // no anchor, empty buffer
  EXPECT_TRUE(app->selection().empty());

  state->engine().pad_event(0, 1, true);  // lit toggle: pasted copies come unlit
  // Copies the block (0, 0) to (1, 1) with the anchor at its top-left, so its offsets run from 0
  // to 1 both ways.
  click(0, 0);
  click(1, 1, true);
  command(&FakeFrame::copy);
  click(7, 7);
  command(&FakeFrame::paste);
  // From (7, 7) an offset of 1 would reach row or column 8, outside the grid, so one of the four
  // pads lands.
  EXPECT_EQ(app->selection(), (Cells{{7, 7}}));
  EXPECT_EQ(app->anchor(), (PadCell{7, 7}));
  EXPECT_EQ(state->engine().grid_snapshot().pads[7][7],
            (Pad{PadMode::static_mode(), {0x1E, 0x90, 0xFF}}));

  click(4, 3);
  command(&FakeFrame::paste);
  const PadGrid grid = state->engine().grid_snapshot();
  EXPECT_EQ(app->selection(), (Cells{{4, 3}, {4, 4}, {5, 3}, {5, 4}}));
  // The toggle was copied at offset (0, 1) and so lands on (4, 3 + 1). Its mode and colour come
  // along, its lit state does not.
  EXPECT_EQ(grid.pads[4][4], (Pad{PadMode::toggle(), {255, 255, 255}}));
  EXPECT_FALSE(grid.lit[4][4]);
  // The app's own snapshot has to show the paste in the same frame, without waiting for the next.
  EXPECT_EQ(app->snapshot(), grid);
  // The text is still the one from the copy. A paste that carries actions does set a message, as
  // the next test shows.
  EXPECT_EQ(app->status(), "Copied 4 pads") << "paste sets no message";
}

// A pad's actions go with it, in order, and replace those of the pad it lands on; copying and
// pasting say how many pads carry some, and the grid marks them.
TEST_F(EditorAppTest, CopyAndPasteCarryThePadsActions) {
  const auto action = [](std::uint8_t row, std::uint8_t col, const char* keys) {
    return PadAction{{row, col}, ActionTrigger::Press, KeysAction{keys}};
  };
  // The action "x" stands between the two of pad (0, 0) to show that "a" and "b" keep their order
  // when copied.
  state->engine().actions().replace_of_pads(
      Cells{{0, 0}, {5, 5}}, {action(0, 0, "a"), action(5, 5, "x"), action(0, 0, "b")});
  click(0, 0);
  click(0, 1, true);
  command(&FakeFrame::copy);
  EXPECT_EQ(app->status(), "Copied 2 pads, 1 with actions");
  click(5, 4);
  command(&FakeFrame::paste);  // (0, 0) lands on (5, 4), (0, 1) with none on (5, 5)
  // The list replaces rather than adds: "x" is gone from (5, 5), because the pad pasted there
  // brought no actions. The source pad keeps its own.
  EXPECT_EQ(state->engine().actions().list(),
            (std::vector<PadAction>{action(0, 0, "a"), action(0, 0, "b"), action(5, 4, "a"),
                                    action(5, 4, "b")}));
  EXPECT_EQ(app->status(), "Pasted 2 pads, 1 with actions");

  const ImDrawData& drawn = gui.frame(*app);
  // The ink is white or black depending on the pad's colour, so either counts. The box starts 4
  // points inside the edges to leave out the white outline of a selected pad; (5, 5) is selected
  // too and must still show no dot.
  const auto dot = [&](int row, int col) {  // in the pad's ink, at its top-right corner
    const ImVec2 min = pad_min(row, col);
    const auto colors = testing::colors_in(drawn, {min.x + PAD_WIDTH - 10, min.y + 4},
                                           {min.x + PAD_WIDTH - 4, min.y + 10});
    return colors.count(IM_COL32(255, 255, 255, 255)) || colors.count(IM_COL32(0, 0, 0, 255));
  };
  EXPECT_TRUE(dot(5, 4));
  EXPECT_FALSE(dot(5, 5)) << "its actions went with the paste";
  EXPECT_FALSE(dot(3, 3));
}

TEST_F(EditorAppTest, DeleteAndBackspaceClearColoursButKeepModes) {
  // With nothing selected the command sets no message either.
  command(&FakeFrame::erase);
  EXPECT_EQ(app->status(), std::nullopt);
  click(2, 2);
  click(2, 3, true);
  command(&FakeFrame::erase);
  const PadGrid grid = state->engine().grid_snapshot();
  // Clearing means black; the radio group and the momentary mode stay, and so does the selection.
  EXPECT_EQ(grid.pads[2][2], (Pad{PadMode::radio(3), {0, 0, 0}}));
  EXPECT_EQ(grid.pads[2][3], (Pad{PadMode::momentary(), {0, 0, 0}}));
  EXPECT_EQ(app->selection(), (Cells{{2, 2}, {2, 3}}));
  EXPECT_EQ(app->status(), "Cleared 2 pads");
}

// Typing in the real name field: its Backspace edits the name and leaves the pads alone.
TEST_F(EditorAppTest, KeyboardCommandsWaitWhileATextFieldHasFocus) {
  // With a pad selected, copy and erase would have something to act on if they were not held back.
  click(0, 0);
  const WidgetRect field = app->widgets().at("preset name");
  gui.click(*app, {field.centre_x(), field.centre_y()});
  gui.type(*app, "ab");
  ASSERT_EQ(app->preset_name(), "ab");
  for (bool FakeFrame::*which : {&FakeFrame::copy, &FakeFrame::paste, &FakeFrame::erase}) {
    // ImGui gets the Backspace key itself in the erase pass, so the field can take one character
    // off "ab" while the app has to ignore the same key as a command.
    ImGui::GetIO().KeysDown[ImGuiKey_Backspace] = which == &FakeFrame::erase;
    command(which);  // focus as ImGui has it
    ImGui::GetIO().KeysDown[ImGuiKey_Backspace] = false;
    // A frame with the key up, so that ImGui sees the release.
    gui.frame(*app);
  }
  EXPECT_EQ(app->preset_name(), "a") << "Backspace went to the field";
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].color, (PadColor{0x1E, 0x90, 0xFF}));
  EXPECT_TRUE(app->copy_buffer().empty());
  EXPECT_EQ(app->status(), std::nullopt);
}

TEST(KeyCommands, DeleteAndBackspaceClearCtrlOrSuperWithCAndVCopyAndPaste) {
  struct Case {
    int key, action, mods;
    bool copy, paste, erase;
  };
  // A letter needs Ctrl or Super, and Shift beside it does no harm, while Alt alone is not enough.
  // A held Backspace repeats, and letting go of it gives no command.
  const Case cases[] = {
      {GLFW_KEY_DELETE, GLFW_PRESS, 0, false, false, true},
      {GLFW_KEY_BACKSPACE, GLFW_PRESS, 0, false, false, true},
      {GLFW_KEY_BACKSPACE, GLFW_REPEAT, 0, false, false, true},
      {GLFW_KEY_BACKSPACE, GLFW_RELEASE, 0, false, false, false},
      {GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL, true, false, false},
      {GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL, false, true, false},
      {GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_SUPER, false, true, false},
      {GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT, false, true, false},
      {GLFW_KEY_V, GLFW_PRESS, 0, false, false, false},
      {GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_ALT, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.key << " " << c.action << " " << c.mods);
    const KeyCommands commands = key_commands(c.key, c.action, c.mods);
    EXPECT_EQ(commands.copy, c.copy);
    EXPECT_EQ(commands.paste, c.paste);
    EXPECT_EQ(commands.erase, c.erase);
  }
}

TEST_F(EditorAppTest, PresetSwitchedElsewhereIsReportedOnce) {
  state->presets().set_active("Night");
  // The name is set before the notice goes out, because the status line takes it from the active
  // preset when the frame handles the notice.
  state->announce(Notice::PresetApplied);
  FakeFrame answers;
  frame(answers);
  EXPECT_EQ(app->status(), "Activated 'Night'");
  // A marker text: if the next frame reported the same notice again, it would be overwritten.
  app->set_status("other");
  frame(answers);
  EXPECT_EQ(app->status(), "other");

  state->presets().set_active(std::nullopt);  // deleted in between: counted, not reported
  state->announce(Notice::PresetApplied);
  frame(answers);
  EXPECT_EQ(app->status(), "other");
}

TEST_F(EditorAppTest, ShowRequestBringsTheWindowBackAndFramesComeTwiceASecond) {
  state->announce(Notice::ShowWindow);
  FakeFrame answers;
  frame(answers);
  EXPECT_EQ(answers.commands,
            (std::vector<ViewportCommand>{ViewportCommand::Visible, ViewportCommand::Focus}));
  // A new FakeFrame, because commands pile up in the one that was used.
  FakeFrame next;
  frame(next);
  EXPECT_TRUE(next.commands.empty()) << "the request was taken";
  EXPECT_EQ(answers.frame_after, std::chrono::milliseconds(500));

  FakeFrame closing;
  closing.close = true;
  frame(closing);
  // Closing is reported by sending nothing: no command hides the window or holds the close request
  // back.
  EXPECT_TRUE(closing.commands.empty()) << "without a tray the window closes normally";
}

TEST_F(EditorAppTest, TheCloseButtonWaitsForATrayStillBeingMade) {
  std::promise<std::unique_ptr<TrayController>> made;
  app->expect_tray(made.get_future());
  FakeFrame first;
  // If this frame waited for the tray, the test would hang, since the thread that fulfils the
  // promise starts only afterwards.
  frame(first);  // the first frame does not wait for it
  std::atomic<bool> answered = false;
  // Declared after the promise and the flag, so it joins before they are destroyed.
  std::jthread tray_thread([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the value is handed over, so a frame that really waited for the value is certain
    // to see true. In the other order the check below could fail by chance.
    answered = true;
    made.set_value(nullptr);  // no tray host
  });
  FakeFrame closing;
  closing.close = true;
  // This frame has to block until the thread answers, about 50 milliseconds later.
  frame(closing);
  EXPECT_TRUE(answered) << "closed before knowing whether there is a tray";
  EXPECT_TRUE(closing.commands.empty()) << "without a tray the window closes normally";
}

TEST_F(EditorAppTest, PadsAreDrawnAsTheControllerShowsThem) {
  state->engine().pad_event(2, 2, true);  // lit radio
  // One pad is selected here and the pointer then moves to another, so a single frame shows the
  // selected, hovered and plain outlines.
  click(3, 3);
  gui.move_to(pad_centre(0, 0));
  const ImDrawData& drawn = gui.frame(*app);
  const auto at = [&](int row, int col) {
    const ImVec2 min = pad_min(row, col);
    return testing::colors_in(drawn, min, {min.x + PAD_WIDTH, min.y + PAD_HEIGHT});
  };
  // A box of 9 by 10 points at the pad's top-left, where the label is drawn. It starts inside the
  // edges to leave out the outline, so white or black found here is the label's ink.
  const auto label_ink = [&](int row, int col) {
    const ImVec2 min = pad_min(row, col);
    return testing::colors_in(drawn, {min.x + 5, min.y + 3}, {min.x + 14, min.y + 13});
  };
  const ImU32 white = IM_COL32(255, 255, 255, 255), black = IM_COL32(0, 0, 0, 255);

  // An unlit pad is drawn at a fifth of its colour: 255 becomes 51.
  EXPECT_TRUE(at(0, 1).count(IM_COL32(51, 51, 51, 255))) << "unlit toggle, dimmed";
  EXPECT_TRUE(label_ink(0, 1).count(white));
  EXPECT_TRUE(at(2, 2).count(IM_COL32(255, 0, 0, 255))) << "lit radio, full colour";
  EXPECT_TRUE(label_ink(2, 2).count(white)) << "red is dark by the luma rule";
  EXPECT_TRUE(at(2, 3).count(IM_COL32(0, 51, 0, 255)));
  EXPECT_TRUE(at(0, 0).count(IM_COL32(0x1E, 0x90, 0xFF, 255)));
  EXPECT_FALSE(label_ink(0, 0).count(white) || label_ink(0, 0).count(black)) << "Static: no label";

  // This pad is nearly black, and as a Static pad it has no label, so white can come only from the
  // outline.
  EXPECT_TRUE(at(3, 3).count(white)) << "selected outline";
  EXPECT_TRUE(at(0, 0).count(IM_COL32(255, 255, 255, 160))) << "hovered outline";
  EXPECT_TRUE(at(5, 5).count(IM_COL32(255, 255, 255, 24))) << "plain outline";
  EXPECT_FALSE(at(5, 5).count(white));

  const PadCell yellow[] = {{2, 2}};
  // Yellow is bright by luma, since red and green together make up about nine tenths of it, so the
  // label has to change from white to black ink.
  state->engine().set_colors(yellow, {255, 255, 0});
  state->engine().pad_event(2, 2, true);
  // The draw data still holds the previous frame, whatever has changed in the engine since.
  EXPECT_TRUE(label_ink(2, 2).count(black) == 0);  // re-drawn only on the next frame
  const ImDrawData& again = gui.frame(*app);
  const ImVec2 min = pad_min(2, 2);
  EXPECT_TRUE(
      testing::colors_in(again, {min.x + 5, min.y + 3}, {min.x + 14, min.y + 13}).count(black));
}

// A Remote pad shows what its program sent, live; before that it is dark.
TEST_F(EditorAppTest, RemotePadsShowWhatTheirProgramSent) {
  const PadCell remote[] = {{4, 4}};
  // The pad gets a colour of its own so that black in the first frame shows the Remote light at
  // work and not merely an uncoloured pad.
  state->engine().set_colors(remote, {0, 0, 255});
  state->engine().set_lights(remote, PadLight::remote());
  const auto at = [&](const ImDrawData& drawn) {
    const ImVec2 min = pad_min(4, 4);
    return testing::colors_in(drawn, min, {min.x + PAD_WIDTH, min.y + PAD_HEIGHT});
  };
  EXPECT_TRUE(at(gui.frame(*app)).count(IM_COL32(0, 0, 0, 255)));
  // The colour sent replaces the pad's blue and is drawn at full strength.
  state->engine().set_lit(4, 4, true, PadEngine::FeedbackSource::Midi, PadEngine::LockWait::Wait,
                          RemoteLight{{0, 255, 0}, PadLight::solid()});
  EXPECT_TRUE(at(gui.frame(*app)).count(IM_COL32(0, 255, 0, 255)));
}

// Hidden in the tray, the window counts the actions that fail (the tray's tooltip shows the
// count) until it is shown again.
TEST(EditorAppHidden, CountsFailedActionsUntilShown) {
  testing::HeadlessGui gui;
  auto state = std::make_shared<SharedState>(InitialState{});
  // The last argument starts the app hidden.
  EditorApp app(state, nullptr, NoticeReader(state->notices()), PadGrid{}, gui.fonts, true);
  // Two reports with the same text count as two failures.
  for (int failure = 0; failure < 2; ++failure)
    state->notices().report_action_failure("action: failed");
  // A hidden app still runs frames, and it is in them that the failures are counted.
  gui.frame(app);
  EXPECT_EQ(app.failed_while_hidden(), 2u);
  state->announce(Notice::ShowWindow);
  gui.frame(app);
  EXPECT_EQ(app.failed_while_hidden(), 0u);
  EXPECT_EQ(app.status(), "action: failed") << "the status line says the last";
}

TEST(PadLabel, NamesTheBehaviourAndTheLight) {
  EXPECT_EQ(light_label(PadLight::solid()), "");
  EXPECT_EQ(light_label(PadLight::blink(LightRate::Twentyfourth)), "blink 1/24");
  EXPECT_EQ(light_label(PadLight::pulse(LightRate::Whole)), "pulse 1");
  EXPECT_EQ(light_label(PadLight::remote()), "remote");
  // The label shows the group counted from 1 in eight bits: radio(7) gives R8, and radio(255)
  // wraps round to R0.
  const std::pair<PadMode, const char*> cases[] = {
      {PadMode::static_mode(), ""}, {PadMode::momentary(), "M"}, {PadMode::toggle(), "T"},
      {PadMode::radio(0), "R1"},    {PadMode::radio(7), "R8"},   {PadMode::radio(255), "R0"},
  };
  for (const auto& [mode, label] : cases) EXPECT_EQ(pad_label(mode), label);
}

TEST_F(EditorAppTest, HeaderShowsTheConnectionState) {
  // The right third of the header, 14 + 18 + 14 = 46 points high, where the connection state is
  // drawn.
  const ImVec2 header_min{600, 0}, header_max{900, 46};
  EXPECT_TRUE(testing::colors_in(gui.frame(*app), header_min, header_max)
                  .count(IM_COL32(200, 120, 80, 255)));
  // A link that only records is enough to count as connected, and the next frame shows the other
  // colour.
  state->engine().outputs().set_link(
      testing::recording_link(std::make_shared<testing::SentMessages>()));
  EXPECT_TRUE(testing::colors_in(gui.frame(*app), header_min, header_max)
                  .count(IM_COL32(80, 200, 120, 255)));
}

}  // namespace
}  // namespace gridlume
