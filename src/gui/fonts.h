// The fonts the window uses: DejaVu Sans, embedded in the program, loaded once per size so
// every text is rasterised at the size it is drawn (scaled text blurs).
#pragma once

struct ImFont;
struct ImFontAtlas;

namespace gridlume {

struct Fonts {
  ImFont* heading = nullptr;  // 18: the window's title label
  ImFont* body = nullptr;     // 14: the default
  ImFont* small = nullptr;    // 12: headings of sections, the status line
  ImFont* label = nullptr;    // 10: the letters on pads
};

constexpr float HEADING_FONT_SIZE = 18, BODY_FONT_SIZE = 14, SMALL_FONT_SIZE = 12,
                LABEL_FONT_SIZE = 10;

// Adds the four sizes to the atlas; the body size becomes the default font.
Fonts load_fonts(ImFontAtlas& atlas);

}  // namespace gridlume
