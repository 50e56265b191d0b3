// The COLOR, BEHAVIOR and PRESETS sections, driven headless.
#include <gtest/gtest.h>

#include <functional>

#include "editor/color_space.h"
#include "editor/editor_app.h"
#include "gui/fonts.h"
#include "headless_gui.h"
#include "presets/preset_files.h"
#include "state/shared_state.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

using Cells = std::vector<PadCell>;

// Drives the sections by widget name: a frame notes where each widget was drawn, and the helpers
// aim the pointer at those rectangles. A widget that appears because of a click, such as a list
// entry, can be looked up only after a frame has drawn it, hence the extra frames between clicks
// in the tests.
class SectionsTest : public ::testing::Test {
 public:
  SectionsTest() {
    PadGrid grid;
    // Three different pads in the first row: a Static one in black, a Toggle and a Radio pad whose
    // group lies outside the eight that have buttons.
    set_pad(grid, {0, 0}, {PadMode::static_mode(), {0, 0, 0}});
    set_pad(grid, {0, 1}, {PadMode::toggle(), {10, 20, 30}});
    set_pad(grid, {0, 2}, {PadMode::radio(12), {40, 50, 60}});
    state = std::make_shared<SharedState>(InitialState{{}, std::nullopt, grid});
    app = std::make_unique<EditorApp>(state, nullptr, NoticeReader(state->notices()), grid,
                                      gui.fonts);
    // Fills widgets(), without which the first lookup in a test would find nothing.
    gui.frame(*app);
  }

  WidgetRect widget(const std::string& name) {
    const auto found = app->widgets().find(name);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // A missing name fails the test and yields an empty rectangle instead of dereferencing end().
    EXPECT_NE(found, app->widgets().end()) << name;
    return found == app->widgets().end() ? WidgetRect{} : found->second;
  }
  void click(const std::string& name) {
    const WidgetRect rect = widget(name);
    gui.click(*app, {rect.centre_x(), rect.centre_y()});
  }
  // Selects pads by clicking the first and Shift-clicking the last.
  void select(PadCell first, PadCell last) {
    const WidgetRect grid = widget("pad grid");
    // The pad size is worked out from the drawn grid, less seven gaps of 6 points: a grid 860 wide
    // gives (860 - 42) / 8 = 102.25.
    const float pad_width = (grid.right - grid.left - 42) / 8, pad_height = pad_width / 2;
    const auto centre = [&](PadCell cell) {
      return ImVec2{grid.left + cell.col * (pad_width + 6) + pad_width / 2,
                    grid.top + cell.row * (pad_height + 6) + pad_height / 2};
    };
    gui.click(*app, centre(first));
    // If first and last are the same pad, the shift-click leaves just that pad selected.
    gui.click(*app, centre(last), /*shift=*/true);
  }
  // Presses at one point and drags to another over a few frames.
  void drag(ImVec2 from, ImVec2 to) {
    gui.move_to(from);
    gui.frame(*app);
    gui.set_button(true);
    gui.frame(*app);
    // A stop halfway, so the app sees a movement and not just a jump to the end.
    gui.move_to({(from.x + to.x) / 2, (from.y + to.y) / 2});
    gui.frame(*app);
    gui.move_to(to);
    gui.frame(*app);
    gui.set_button(false);
    gui.frame(*app);
  }
  // Reads the engine rather than the app's snapshot, so it shows what has really been applied.
  PadColor color_at(int row, int col) {
    return state->engine().grid_snapshot().pads[row][col].color;
  }

  // Declared first, so the temporary data folder is there before the state and the app are made
  // and goes only after them. Presets saved by the tests land in it.
  testing::TempDataHome home;
  testing::HeadlessGui gui;
  std::shared_ptr<SharedState> state;
  std::unique_ptr<EditorApp> app;
};

TEST_F(SectionsTest, NothingSelectedDisablesBothSections) {
  const PadGrid before = state->engine().grid_snapshot();
  click("swatch");
  EXPECT_FALSE(app->widgets().count("picker square")) << "no popup";
  click("mode Toggle");
  click("mode Radio group");
  // The whole grid is compared, so a mode button that acted without a selection would show on
  // whichever pad it changed.
  EXPECT_EQ(state->engine().grid_snapshot(), before);
  EXPECT_EQ(app->status(), std::nullopt);
}

TEST_F(SectionsTest, DraggingThePickerToTheTopRightAtHueZeroTurnsSelectedPadsRed) {
  select({0, 0}, {1, 1});
  click("swatch");
  const WidgetRect square = widget("picker square");
  ASSERT_GT(square.right, square.left);
  // Starts in the bottom-left corner and ends 30 points beyond the top-right one. Held to the
  // square, that is full saturation and full value, which at the black pad's hue of 0 is pure red.
  drag({square.left + 2, square.bottom - 2}, {square.right + 30, square.top - 30});  // clamped
  for (const PadCell cell : cell_rectangle({0, 0}, {1, 1}))
    EXPECT_EQ(color_at(cell.row, cell.col), (PadColor{255, 0, 0}));
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][1].mode, PadMode::toggle()) << "colours only";

  // Saturation 0: the colour turns grey, the cache keeps the hue.
  const WidgetRect hue = widget("hue bar");
  drag({hue.left + 1, hue.centre_y()}, {hue.left + (hue.right - hue.left) / 3, hue.centre_y()});
  const float hue_before = app->picker_cache().hsva[0];
  // A third of the way along the bar is a hue of 1/3, which is green.
  EXPECT_NEAR(hue_before, 1 / 3.0f, 0.02f);
  // Past the top-left corner: saturation 0 and value 1, so white. White has no hue of its own, and
  // working it out again from the pads would lose the one just set.
  drag({square.right - 1, square.top + 1}, {square.left - 20, square.top - 20});
  EXPECT_EQ(color_at(0, 0), (PadColor{255, 255, 255}));
  EXPECT_FLOAT_EQ(app->picker_cache().hsva[0], hue_before);
  EXPECT_EQ(app->picker_cache().rgb, (PadColor{255, 255, 255}));

  // A point in the header, away from the popup.
  gui.click(*app, {850, 20});  // outside the popup closes it
  EXPECT_FALSE(app->widgets().count("picker square"));
}

// A click outside the open picker closes it and also does what it was aimed at.
TEST_F(SectionsTest, TheFirstClickOutsideTheOpenPickerActs) {
  ASSERT_TRUE(state->presets().save(Preset{"Blue", {{{0, 0, 255}}}, {{PadMode::toggle()}}}));
  // Each target comes with a check that its click took effect.
  const std::pair<const char*, std::function<bool()>> targets[] = {
      {"mode Toggle",
       [&] { return state->engine().grid_snapshot().pads[0][0].mode == PadMode::toggle(); }},
      {"preset Blue", [&] { return app->status() == "Loaded 'Blue'"; }},
  };
  for (const auto& [target, acted] : targets) {
    SCOPED_TRACE(target);
    select({0, 0}, {0, 0});
    click("swatch");
    ASSERT_TRUE(app->widgets().count("picker square"));
    click(target);
    // Checked right after the one click, before another frame, so a click spent on closing the
    // popup would fail here.
    EXPECT_TRUE(acted());
    gui.frame(*app);
    EXPECT_FALSE(app->widgets().count("picker square")) << "closed";
  }
  select({0, 0}, {0, 0});
  click("swatch");
  select({1, 1}, {1, 1});  // on the grid: a click there selects at once
  EXPECT_EQ(app->selection(), (Cells{{1, 1}}));
}

TEST_F(SectionsTest, NumberFieldsEditOneChannel) {
  select({0, 1}, {0, 1});
  const WidgetRect green = widget("value G");
  gui.click(*app, {green.centre_x(), green.centre_y()});  // one click, and the number is typed over
  // A frame between the click and the typing, in which the field can open for text input.
  gui.frame(*app);
  gui.type(*app, "200", /*enter=*/true);
  EXPECT_EQ(color_at(0, 1), (PadColor{10, 200, 30}));
  gui.click(*app, {green.centre_x(), green.centre_y()});
  gui.frame(*app);
  gui.type(*app, "999", /*enter=*/true);
  // 999 is held to 255, and the red and blue channels keep their values.
  EXPECT_EQ(color_at(0, 1), (PadColor{10, 255, 30})) << "held to the channel's range";
  EXPECT_EQ(app->status(), std::nullopt) << "colour changes set no message";
}

TEST_F(SectionsTest, ModeButtonsSetEverySelectedPadAndSayWhat) {
  select({0, 0}, {0, 1});  // anchor on the Static pad
  // Lights the toggle, so that the check below can show that a change of mode puts the pad out.
  state->engine().pad_event(0, 1, true);
  click("mode Momentary");
  EXPECT_EQ(app->status(), "2 pads set to Momentary");
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].mode, PadMode::momentary());
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][1]);

  click("mode Radio group");
  // Neither pad was in a radio group, so they start in the first. Groups are counted from 0 in the
  // mode and from 1 in the text: "group 4" gives radio(3).
  EXPECT_EQ(app->status(), "2 pads set to radio group 1");
  // The group buttons are there only once a frame has been drawn with Radio pads selected.
  gui.frame(*app);
  click("group 4");
  EXPECT_EQ(app->status(), "2 pads set to radio group 4");
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][1].mode, PadMode::radio(3));
}

// The light drop-downs set the kind, then the rate, of every selected pad, and say what.
TEST_F(SectionsTest, TheLightControlSetsKindAndRate) {
  select({0, 0}, {0, 1});
  EXPECT_FALSE(app->widgets().count("light rate")) << "a Solid light has no rate";
  click("light");
  // The entries of the opened list become widgets in the next frame, and only then can one be
  // clicked.
  gui.frame(*app);
  click("light Blink");
  // Blink starts at a rate of 1/4 when the light had none before.
  EXPECT_EQ(app->status(), "2 pads set to Blink 1/4");
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][1].light, PadLight::blink(LightRate::Quarter));
  gui.frame(*app);
  click("light rate");
  gui.frame(*app);
  click("rate 1/16");
  // Picking a rate keeps the kind of light.
  EXPECT_EQ(app->status(), "2 pads set to Blink 1/16");
  gui.frame(*app);
  click("light");
  gui.frame(*app);
  click("light Remote");
  EXPECT_EQ(app->status(), "2 pads set to Remote");
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].light, PadLight::remote());
}

TEST_F(SectionsTest, RadioGroupOutsideTheOfferedEightSelectsNoGroupButton) {
  select({0, 2}, {0, 2});
  gui.frame(*app);
  ImDrawData const& drawn = gui.frame(*app);
  // The colour of a chosen button. Group 12 counted from 0 has no button, so none of the eight may
  // show it.
  const ImU32 highlight = ImGui::GetColorU32(ImGuiCol_Header);
  for (int group = 1; group <= 8; ++group) {
    const WidgetRect button = widget("group " + std::to_string(group));
    EXPECT_FALSE(testing::colors_in(drawn, {button.left, button.top}, {button.right, button.bottom})
                     .count(highlight))
        << group;
  }
  click("mode Radio group");
  // The pad is already in a group, so the button must not move it to the first one. The message
  // counts from 1 and says 13.
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][2].mode, PadMode::radio(12))
      << "keeps its group";
  EXPECT_EQ(app->status(), "1 pad set to radio group 13");
}

TEST_F(SectionsTest, SavingTrimsTheNameMakesItActiveAndClearsTheField) {
  click("preset name");
  gui.type(*app, "   ", /*enter=*/true);
  // Three spaces are empty once trimmed, so neither Enter nor the button may save them.
  EXPECT_TRUE(state->presets().list().empty()) << "blank names save nothing";
  click("save");
  EXPECT_TRUE(state->presets().list().empty()) << "Save is disabled";

  click("preset name");  // Enter left the field
  gui.type(*app, "  Night  ", /*enter=*/true);
  ASSERT_EQ(state->presets().list().size(), 1u);
  // The two spaces on either side are gone from the stored name, and the preset holds the engine's
  // present grid.
  EXPECT_EQ(state->presets().list()[0],
            Preset::from_grid("Night", state->engine().grid_snapshot()));
  EXPECT_EQ(state->presets().active(), "Night");
  // These two read the data folder again, so they show that the save reached the disk and not just
  // the list in memory.
  EXPECT_EQ(load_last_preset(), "Night");
  EXPECT_EQ(app->preset_name(), "");
  EXPECT_EQ(app->status(), "Saved 'Night'");
  EXPECT_EQ(load_presets().size(), 1u);

  // Actions the pads carry are saved with them, and said.
  state->engine().actions().replace_of_pads(Cells{{0, 0}},
                                            {{{0, 0}, ActionTrigger::Press, KeysAction{"a"}},
                                             {{0, 0}, ActionTrigger::Release, KeysAction{"b"}}});
  click("preset name");
  gui.type(*app, "Stream", /*enter=*/true);
  EXPECT_EQ(app->status(),
            "Saved 'Stream' with 2 actions (select the pads, then ACTIONS > Edit... to remove "
            "them)");
  EXPECT_EQ(state->presets().list().back().actions.size(), 2u);
}

TEST_F(SectionsTest, FailedSaveKeepsTheTypedNameAndSaysWhy) {
  // A folder with something in it stands where the presets file should go, so writing the file has
  // to fail.
  std::filesystem::create_directories(home.folder() / "presets.json" / "x");
  click("preset name");
  gui.type(*app, "Night");
  click("save");
  testing::expect_os_error(app->status().value_or(""),
                           "Save failed: ", "Is a directory (os error 21)",
                           testing::WINDOWS_ACCESS_DENIED);
  // The name stays in the field for another try, and no preset becomes active although the new one
  // is listed.
  EXPECT_EQ(app->preset_name(), "Night");
  EXPECT_EQ(state->presets().active(), std::nullopt);
  gui.frame(*app);
  EXPECT_TRUE(app->widgets().count("preset Night")) << "listed from memory";
}

TEST_F(SectionsTest, LoadingAndDeletingPresetsFromTheList) {
  const Preset blue{"Blue", {{{0, 0, 255}}}, {{PadMode::toggle()}}};
  ASSERT_TRUE(state->presets().save(blue));
  ASSERT_TRUE(state->presets().save(Preset{"Other", {}, {}}));
  // The presets were saved behind the app's back, so a frame is needed before their rows exist.
  gui.frame(*app);
  click("preset Blue");
  EXPECT_EQ(app->status(), "Loaded 'Blue'");
  EXPECT_EQ(app->snapshot().pads[0][0], (Pad{PadMode::toggle(), {0, 0, 255}}));
  EXPECT_EQ(state->presets().active(), "Blue");

  // A hovered row is drawn in another colour than Header and would hide the highlight looked for
  // below.
  gui.move_to({5, 5});  // not hovering the row
  const ImDrawData& drawn = gui.frame(*app);
  const WidgetRect row = widget("preset Blue");
  EXPECT_TRUE(testing::colors_in(drawn, {row.left, row.top}, {row.right, row.bottom})
                  .count(ImGui::GetColorU32(ImGuiCol_Header)))
      << "the active preset is highlighted";

  click("delete Blue");
  EXPECT_EQ(app->status(), "Deleted 'Blue'");
  // Deleting the active preset leaves none active and does not touch the pads it had set.
  EXPECT_EQ(state->presets().active(), std::nullopt);
  EXPECT_EQ(app->snapshot().pads[0][0].color, (PadColor{0, 0, 255})) << "pads stay";
  gui.frame(*app);
  EXPECT_FALSE(app->widgets().count("preset Blue"));
}

// The dialog edits the actions of every selected pad alike: added, typed, its kind picked,
// moved up, removed; an entry that is not yet valid is kept as typed and not in use.
TEST_F(SectionsTest, TheActionsDialogEditsTheSelectedPadsActions) {
  // The engine keeps the actions of all pads in one list; this picks those of one pad in their
  // order.
  const auto pad_actions = [&](PadCell cell) {
    std::vector<PadAction> found;
    for (const PadAction& action : state->engine().actions().list())
      if (action.pad == cell) found.push_back(action);
    return found;
  };
  select({0, 0}, {0, 1});
  click("actions edit");
  gui.frame(*app);
  click("add action");
  gui.frame(*app);
  click("action 1 program");
  // The typed line is split at the spaces into a program and three arguments, as the expected
  // RunAction below shows.
  gui.type(*app, "pactl set-source-mute @DEFAULT_SOURCE@ toggle");
  click("add action");
  gui.frame(*app);
  click("action 2 kind");
  gui.frame(*app);
  click("action 2 kind keys");
  gui.frame(*app);
  click("action 2 keys");
  gui.type(*app, "ctrl+shift+m");
  // Swaps the second entry with the first, so the keys come before the program in the engine's
  // list too.
  click("action 2 up");
  const PadAction run{{0, 1},
                      ActionTrigger::Press,
                      RunAction{{"pactl", "set-source-mute", "@DEFAULT_SOURCE@", "toggle"}}};
  const PadAction keys{{0, 1}, ActionTrigger::Press, KeysAction{"ctrl+shift+m"}};
  EXPECT_EQ(pad_actions({0, 1}), (std::vector<PadAction>{keys, run}));
  // An action names its pad, so the lists of two pads are never equal as they stand; comparing the
  // size is enough here.
  EXPECT_EQ(pad_actions({0, 0}).size(), 2u) << "both pads alike";

  click("add action");
  gui.frame(*app);
  click("action 3 kind");
  gui.frame(*app);
  click("action 3 kind midi");
  gui.frame(*app);
  click("action 3 bytes");
  // 176 is a control change and needs two data bytes. With one it is not a complete message, so
  // the engine keeps its two actions until " 127" is typed.
  gui.type(*app, "176 20");
  EXPECT_EQ(pad_actions({0, 1}).size(), 2u) << "not in use while it is no message";
  gui.type(*app, " 127");
  EXPECT_EQ(pad_actions({0, 1}).size(), 3u);
  click("action 1 remove");
  EXPECT_EQ(
      pad_actions({0, 1}),
      (std::vector<PadAction>{run, {{0, 1}, ActionTrigger::Press, MidiAction{{176, 20, 127}}}}));
  // Three entries less the removed one leave two for each pad, and the message gives that number,
  // not the sum over both pads.
  EXPECT_EQ(app->status(), "Actions of 2 pads changed: 2 in use (saving a preset keeps them)");
  click("action 1 try");
  EXPECT_EQ(app->status(), "Tried action 1");
  click("actions done");
  gui.frame(*app);
  EXPECT_FALSE(app->widgets().count("add action")) << "closed";
}

// The dialog says what is wrong where it is mended: a new entry shows nothing until it is typed
// into or tried; one waiting for a Static pad to light is refused.
TEST_F(SectionsTest, TheActionsDialogSaysWhatIsWrongWhereItIs) {
  select({0, 0}, {0, 0});  // a Static pad
  click("actions edit");
  gui.frame(*app);
  click("add action");
  gui.frame(*app);
  EXPECT_FALSE(app->widgets().count("action 1 problem")) << "nothing typed yet";
  // Trying an entry without a program makes the dialog explain itself, though nothing has been
  // typed.
  click("action 1 try");
  gui.frame(*app);
  EXPECT_TRUE(app->widgets().count("action 1 problem")) << "tried, it says why it cannot run";

  click("action 1 program");
  gui.type(*app, "true");
  gui.frame(*app);
  EXPECT_FALSE(app->widgets().count("action 1 problem"));
  // As soon as the entry is valid it is in the engine, without closing the dialog.
  EXPECT_EQ(state->engine().actions().list().size(), 1u);
  click("action 1 on");
  gui.frame(*app);
  click("action 1 on lit");
  gui.frame(*app);
  EXPECT_TRUE(app->widgets().count("action 1 problem")) << "a Static pad never lights";
  // An entry that stops being valid is taken out of the engine again, while the dialog still shows
  // it with its problem.
  EXPECT_TRUE(state->engine().actions().list().empty()) << "and it is not in use";
}

// At the default size (at 100 % and at 150 %), with the tallest sections (a Radio pad, and
// more presets than the list holds), every control lies above the status bar and the central
// area needs no scrollbar (the grid keeps the full width). A taller window gives the list its
// 260 points.
TEST(SectionsLayout, EveryControlFitsTheDefaultWindow) {
  testing::TempDataHome home;
  for (const float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    testing::HeadlessGui gui(scale);
    std::vector<Preset> presets;
    // Twenty presets are more than the list can show, so the list takes all the height it may.
    for (int i = 0; i < 20; ++i) presets.push_back({"Preset " + std::to_string(i), {}, {}});
    PadGrid grid;
    set_pad(grid, {0, 0}, {PadMode::radio(0), {255, 0, 0}});
    auto state = std::make_shared<SharedState>(InitialState{presets, std::nullopt, grid});
    EditorApp app(state, nullptr, NoticeReader(state->notices()), grid, gui.fonts);
    gui.frame(app);
    const WidgetRect pad_grid = app.widgets().at("pad grid");
    // Ten points into the grid is inside pad (0, 0), the Radio pad, whose selection brings up the
    // group buttons.
    gui.click(app, {pad_grid.left + 10, pad_grid.top + 10});
    gui.frame(app);
    ASSERT_TRUE(app.widgets().count("group 8")) << "the Radio pad is selected";

    // Every control of a window `height` points high lies above its status bar and inside it.
    const auto all_on_screen = [&](float height) {
      for (const auto& [name, rect] : app.widgets()) {
        // The list's own rows scroll inside it; the list is checked as a whole.
        const bool list_row = (name.starts_with("preset ") || name.starts_with("delete ")) &&
                              name != "preset list" && name != "preset name";
        if (list_row) continue;
        SCOPED_TRACE(name);
        // The status bar is a line of small text with 8 points above and below it. Widget
        // rectangles are in pixels, so every bound is multiplied by the scale.
        EXPECT_LE(rect.bottom, height * scale - (2 * 8 + SMALL_FONT_SIZE) * scale - 1);
        EXPECT_GE(rect.top, 0);
        // 900 points less the right margin of 20.
        EXPECT_LE(rect.right, 880 * scale);
      }
    };
    const float status_top = 820 * scale - (2 * 8 + SMALL_FONT_SIZE) * scale - 1;
    all_on_screen(820);
    EXPECT_EQ(app.widgets().at("group 8").top, app.widgets().at("group 1").top) << "one row";

    // The actions dialog with its tallest entries (HTTP: two rows each), more than it shows.
    state->engine().actions().replace_of_pads(
        std::vector<PadCell>{{0, 0}},
        std::vector<PadAction>(
            6, {{0, 0}, ActionTrigger::Dark, HttpAction{"POST", "http://h/", "b"}}));
    const WidgetRect edit = app.widgets().at("actions edit");
    gui.click(app, {edit.centre_x(), edit.centre_y()});
    gui.frame(app);
    ASSERT_TRUE(app.widgets().count("action 1 body"));
    for (const auto& [name, rect] : app.widgets()) {
      // Entries scroll inside the list; the first is checked and the list as a whole.
      if (name.starts_with("action ") && !name.starts_with("action 1 ") && name != "action list")
        continue;
      SCOPED_TRACE(name);
      EXPECT_LE(rect.bottom, status_top);
      EXPECT_GE(rect.top, 0);
      EXPECT_LE(rect.right, 880 * scale);
    }
    const WidgetRect done = app.widgets().at("actions done");
    gui.click(app, {done.centre_x(), done.centre_y()});
    gui.frame(app);
    // A scrollbar would take its width from the grid.
    const WidgetRect grid_now = app.widgets().at("pad grid");
    // 900 points less both margins make 860; a scrollbar would leave the grid narrower.
    EXPECT_NEAR(grid_now.right - grid_now.left, 860 * scale, 1) << "no scrollbar";

    // A window shorter than usual, down to what a 1280 x 720 screen leaves below a panel and
    // a title bar: the grid shrinks, and every control stays on screen, without scrolling.
    for (const float height : {760.0f, 656.0f}) {
      SCOPED_TRACE(height);
      ImGui::GetIO().DisplaySize.y = height * scale;
      // Two frames, so that a layout that depends on sizes measured in the frame before can
      // settle.
      for (int settle = 0; settle < 2; ++settle) gui.frame(app);
      all_on_screen(height);
      const WidgetRect shrunk = app.widgets().at("pad grid");
      EXPECT_LT(shrunk.right - shrunk.left, 860 * scale);
      // The grid is narrower than the space it has, so its middle must stay near 450, half of the
      // window's 900 points.
      EXPECT_NEAR((shrunk.left + shrunk.right) / 2, 450 * scale, 6 * scale) << "centred";
    }

    ImGui::GetIO().DisplaySize.y = 1200 * scale;
    gui.frame(app);
    const WidgetRect list = app.widgets().at("preset list");
    EXPECT_NEAR(list.bottom - list.top, 260 * scale, 1);
  }
}

// Vertices drawn in the text colour inside a widget: four per visible glyph.
std::size_t text_vertices_in(const ImDrawData& drawn, const WidgetRect& rect) {
  std::size_t count = 0;
  // The text colour comes from the current ImGui style, so the count fits only a frame drawn in
  // that style. Other things in this colour inside the rectangle count too.
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  for (int i = 0; i < drawn.CmdListsCount; ++i)
    for (const ImDrawVert& vertex : drawn.CmdLists[i]->VtxBuffer)
      if (vertex.col == text && vertex.pos.x >= rect.left && vertex.pos.x <= rect.right &&
          vertex.pos.y >= rect.top && vertex.pos.y <= rect.bottom)
        ++count;
  return count;
}

TEST_F(SectionsTest, PresetNamesShowLiterallyAndLongOnesAreCutToTheRow) {
  ASSERT_TRUE(state->presets().save(Preset{"Live ## 2", {}, {}}));
  ASSERT_TRUE(state->presets().save(Preset{"Live xx 2", {}, {}}));
  // A very long name that ends in a character of two bytes. Drawing it must not produce a glyph
  // for each letter.
  ASSERT_TRUE(state->presets().save(Preset{std::string(100'000, 'W') + "é", {}, {}}));
  gui.move_to({5, 5});
  const ImDrawData& drawn = gui.frame(*app);
  // ImGui ends a label's visible text at "##". Replacing it by "xx" keeps the number of glyphs, so
  // equal counts show that nothing was hidden.
  EXPECT_EQ(text_vertices_in(drawn, widget("preset Live ## 2")),
            text_vertices_in(drawn, widget("preset Live xx 2")))
      << "\"##\" is part of the name, not a label's ID";
  // Seven visible characters of four vertices each; the two spaces draw nothing.
  EXPECT_EQ(text_vertices_in(drawn, widget("preset Live xx 2")), 7u * 4);

  // The widget of an overlong name is listed under its first 256 characters.
  const WidgetRect long_row = widget("preset " + std::string(256, 'W'));
  const std::size_t glyphs = text_vertices_in(drawn, long_row) / 4;
  EXPECT_GT(glyphs, 5u);
  EXPECT_LT(glyphs, 40u) << "cut to what the row shows, with an ellipsis";
  // The same row stretched far to the right, to catch text that runs on beyond its edge. The four
  // extra vertices are one glyph.
  const WidgetRect wide{long_row.left, long_row.top, 10'000, long_row.bottom};
  EXPECT_EQ(text_vertices_in(drawn, wide), text_vertices_in(drawn, long_row) + 4)
      << "nothing drawn past the row but the delete button's ×";
}

TEST(ColorSpace, ConvertsThroughLinearLight) {
  struct Case {
    PadColor color;
    std::array<float, 3> hsv;
  };
  // Value is measured in linear light: the byte 128 is about 0.216 there and not 0.5. For the
  // orange, the hue is green's linear share divided by six, 0.2158605 / 6 or about 0.036.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{255, 255, 255}, {0, 0, 1}},
      {{255, 0, 0}, {0, 1, 1}},
      {{0, 255, 0}, {1 / 3.0f, 1, 1}},
      {{0, 0, 255}, {2 / 3.0f, 1, 1}},
      {{128, 128, 128}, {0, 0, 0.2158605f}},
      {{255, 128, 0}, {0.2158605f / 6, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::array<int, 3>{c.color.r, c.color.g, c.color.b}));
    const auto hsv = color_to_hsv(c.color);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(hsv[i], c.hsv[i], 1e-5);
    // The way back has to give exactly the same bytes, although the HSV values are compared with a
    // tolerance.
    EXPECT_EQ(hsv_to_color(hsv[0], hsv[1], hsv[2]), c.color);
  }
  // All 256 byte values have to survive the way through linear light unchanged, or a colour would
  // drift each time it is converted.
  for (int value = 0; value < 256; ++value)
    ASSERT_EQ(linear_to_srgb(srgb_to_linear(static_cast<std::uint8_t>(value))), value);
}

}  // namespace
}  // namespace gridlume
