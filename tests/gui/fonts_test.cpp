/*
 * Checks the font book and the editor's layout on a headless window. The font tests request
 * characters or change the scale, see needs_rebuild turn true, call rebuild and then read the
 * fonts that fonts() points to. The layout test draws one frame at scale 1 and one at scale 2 and
 * compares the widgets' rectangles by name.
 */
#include "gui/fonts.h"

#include <gtest/gtest.h>

#include "editor/editor_app.h"
#include "editor/headless_gui.h"
#include "state/shared_state.h"

namespace gridlume {
namespace {

// FindGlyph would return the fallback glyph for a missing character, so only the lookup without
// fallback can show absence.
bool has_glyph(const ImFont* font, ImWchar character) {
  return font->FindGlyphNoFallback(character) != nullptr;
}

TEST(FontBook, NamesInOtherScriptsGetTheirGlyphsAndTheRestAVisibleReplacement) {
  testing::HeadlessGui gui;
  gui.fonts.rebuild();
  // This reference is kept across the second rebuild, so the loop below relies on it showing the
  // new font pointers.
  const Fonts& fonts = gui.fonts.fonts();
  EXPECT_FALSE(has_glyph(fonts.body, u'ש'));
  EXPECT_FALSE(has_glyph(fonts.body, u'あ'));
  // What no font can draw shows as U+FFFD, never as a question mark.
  EXPECT_EQ(fonts.body->FallbackChar, 0xFFFD);

#ifdef _WIN32
  if (find_system_fonts({U'あ'}).empty()) GTEST_SKIP() << "no Japanese font installed";
#endif
  gui.fonts.want_glyphs("Cold: blue");
  EXPECT_FALSE(gui.fonts.needs_rebuild()) << "Latin is always there";
  gui.fonts.want_glyphs("שלום");
  gui.fonts.want_glyphs("あいう \xEE\x80\x80");  // and a private-use character no font has
  ASSERT_TRUE(gui.fonts.needs_rebuild());
  gui.fonts.rebuild();
  for (const ImFont* font : {fonts.heading, fonts.body, fonts.small, fonts.label}) {
    for (const ImWchar character : {u'ש', u'ם', u'あ', u'う', u'C'})
      EXPECT_TRUE(has_glyph(font, character)) << std::hex << character;
    EXPECT_EQ(font->FallbackChar, 0xFFFD);
  }
  gui.fonts.want_glyphs("שלום あ");
  EXPECT_FALSE(gui.fonts.needs_rebuild()) << "each character is looked up once";
}

TEST(FontBook, FontsAreRasterisedAtTheDisplayScale) {
  testing::HeadlessGui gui(1.5f);
  gui.fonts.rebuild();
  EXPECT_FLOAT_EQ(gui.fonts.fonts().body->FontSize, BODY_FONT_SIZE * 1.5f);
  EXPECT_FLOAT_EQ(gui.fonts.fonts().label->FontSize, LABEL_FONT_SIZE * 1.5f);
  EXPECT_FLOAT_EQ(gui.fonts.fonts().px(20), 30);
  gui.fonts.set_scale(2, 2);
  ASSERT_TRUE(gui.fonts.needs_rebuild());
  gui.fonts.rebuild();
  EXPECT_FLOAT_EQ(gui.fonts.fonts().heading->FontSize, HEADING_FONT_SIZE * 2);
}

TEST(FontBook, ReleasedWithTheWindowAndMadeAgainAsTheyWere) {
  testing::HeadlessGui gui(1.5f);
  gui.fonts.want_glyphs("Ωμέγα");
  gui.fonts.rebuild();
  gui.fonts.release();
  EXPECT_EQ(gui.fonts.fonts().body, nullptr);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0) << "the atlas holds nothing";
  ASSERT_TRUE(gui.fonts.needs_rebuild());
  // No want_glyphs call precedes this rebuild: the Greek letters must come from the request made
  // before the release.
  gui.fonts.rebuild();
  EXPECT_FLOAT_EQ(gui.fonts.fonts().body->FontSize, BODY_FONT_SIZE * 1.5f);
  EXPECT_TRUE(has_glyph(gui.fonts.fonts().label, u'Ω')) << "with the glyphs asked for before";
}

// Where the window's controls are drawn at a display scale, after one frame.
WidgetMap layout_at(float scale) {
  testing::HeadlessGui gui(scale);
  auto state =
      std::make_shared<SharedState>(InitialState{{Preset{"Demo", {}, {}}}, std::nullopt, {}});
  EditorApp app(state, nullptr, NoticeReader(state->notices()), state->engine().grid_snapshot(),
                gui.fonts);
  gui.frame(app);
  return app.widgets();
}

TEST(EditorLayout, EveryMeasureFollowsTheDisplayScale) {
  const WidgetMap normal = layout_at(1), doubled = layout_at(2);
  // Equal sizes, with each name of one map found in the other, mean both scales drew the same
  // widgets.
  ASSERT_EQ(normal.size(), doubled.size());
  for (const auto& [name, rect] : normal) {
    SCOPED_TRACE(name);
    const WidgetRect& scaled = doubled.at(name);
    // Within the 1-pixel separator lines, which stay one pixel thick.
    EXPECT_NEAR(scaled.left, 2 * rect.left, 2);
    EXPECT_NEAR(scaled.top, 2 * rect.top, 2);
    EXPECT_NEAR(scaled.right, 2 * rect.right, 2);
    EXPECT_NEAR(scaled.bottom, 2 * rect.bottom, 2);
  }
  const WidgetRect grid = doubled.at("pad grid");
  // Eight pads and seven gaps fill the grid's width. At scale 2 a gap is 12 pixels, so (1720 - 84)
  // / 8 = 204.5, which is twice 818 / 8. The tolerance of 0.01 leaves no room for rounding pads to
  // whole pixels.
  EXPECT_NEAR((grid.right - grid.left - 7 * 12) / 8, 2 * (900 - 40 - 42) / 8.0f, 0.01);
}

}  // namespace
}  // namespace gridlume
