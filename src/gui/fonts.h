// The fonts the window uses: DejaVu Sans, embedded in the program, loaded once per size so
// every text is rasterised at the size it is drawn (scaled text blurs), at the display's scale.
// Glyphs DejaVu Sans lacks (names in Japanese, Hebrew, ...) come from the system's fonts.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "gui/system_fonts.h"

namespace gridlume {

constexpr float HEADING_FONT_SIZE = 18, BODY_FONT_SIZE = 14, SMALL_FONT_SIZE = 12,
                LABEL_FONT_SIZE = 10;

// Layout is written in logical points; `scale` turns them into ImGui's units (the display's
// pixels on Windows and X11).
struct Fonts {
  ImFont* heading = nullptr;  // 18: the window's title label
  ImFont* body = nullptr;     // 14: the default
  ImFont* small = nullptr;    // 12: headings of sections, the status line
  ImFont* label = nullptr;    // 10: the letters on pads
  float scale = 1;
  float px(float points) const { return points * scale; }
};

// The atlas's fonts and which glyphs they hold. Asked-for glyphs are added at the next
// rebuild, which the toolkit runs between frames (the texture changes).
class FontBook {
 public:
  // Builds are kept in `cache_folder`, when given, and read from it when they are the same.
  explicit FontBook(ImFontAtlas& atlas, std::optional<std::filesystem::path> cache_folder = {})
      : atlas_(atlas), cache_folder_(std::move(cache_folder)) {}
  FontBook(const FontBook&) = delete;
  FontBook& operator=(const FontBook&) = delete;

  const Fonts& fonts() const { return fonts_; }
  // Glyphs to hold for this UTF-8 text; cheap when they are all there already.
  void want_glyphs(std::string_view text);
  // Fonts rasterised at `pixel_scale` device pixels per point, laid out at `layout_scale`
  // ImGui units per point (the same unless the system scales the framebuffer itself).
  void set_scale(float pixel_scale, float layout_scale);
  bool needs_rebuild() const { return dirty_; }
  // What ImGui's FontGlobalScale must be: fonts are rasterised for the display's pixels and
  // drawn at the layout's units.
  float global_scale() const { return fonts_.scale / pixel_scale_; }
  // Rebuilds the atlas's fonts; their texture must be made again afterwards. Touches only
  // the atlas, so it may run on another thread while nothing else uses it.
  void rebuild();
  // The last rebuild read the cache instead of rasterising.
  bool built_from_cache() const { return built_from_cache_; }
  // The window is gone: the atlas's fonts and what they were built from are let go (the
  // fonts() pointers with them) until the next rebuild makes them again.
  void release();

 private:
  const std::vector<unsigned char>* file_bytes(const std::filesystem::path& path);

  ImFontAtlas& atlas_;
  std::optional<std::filesystem::path> cache_folder_;
  bool built_from_cache_ = false;
  Fonts fonts_;
  float pixel_scale_ = 1;
  bool dirty_ = true;
  std::set<char32_t> asked_;              // beyond the built-in ranges
  std::vector<char32_t> embedded_extra_;  // of those, the ones the built-in font has
  std::set<char32_t> looked_up_;          // the others, searched in the system's fonts once
  std::vector<SystemFontFace> faces_;     // system faces with the asked glyphs they hold
  std::map<std::filesystem::path, std::vector<unsigned char>> file_bytes_;  // read once per file
  std::vector<std::vector<ImWchar>> ranges_;  // the atlas reads them while it builds
};

}  // namespace gridlume
