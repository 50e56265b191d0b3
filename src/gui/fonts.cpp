// Loading the embedded DejaVu Sans into ImGui's font atlas.
#include "gui/fonts.h"

#include <imgui.h>

#include <cstddef>

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;

namespace gridlume {

namespace {
ImFont* add_size(ImFontAtlas& atlas, float size) {
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;  // the bytes are part of the program
  config.OversampleH = 2;
  // What DejaVu Sans covers of the scripts preset names are likely written in: Latin with its
  // extensions, Greek, Cyrillic, and the punctuation and symbols the window uses (– — • … ○ ●).
  static const ImWchar RANGES[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00, 0x1EFF,
                                   0x2013, 0x2014, 0x2018, 0x201E, 0x2022, 0x2022, 0x2026, 0x2026,
                                   0x25CB, 0x25CF, 0};
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(dejavu_sans_ttf),
                                    static_cast<int>(dejavu_sans_ttf_size), size, &config, RANGES);
}
}  // namespace

Fonts load_fonts(ImFontAtlas& atlas) {
  Fonts fonts;
  fonts.body = add_size(atlas, BODY_FONT_SIZE);  // first: the default font
  fonts.heading = add_size(atlas, HEADING_FONT_SIZE);
  fonts.small = add_size(atlas, SMALL_FONT_SIZE);
  fonts.label = add_size(atlas, LABEL_FONT_SIZE);
  atlas.Build();
  return fonts;
}

}  // namespace gridlume
