// Loading the embedded DejaVu Sans into ImGui's font atlas, with glyphs of other scripts
// merged in from the system's fonts.
#include "gui/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstddef>
#include <span>

#include "base/text.h"
#include "gui/font_cache.h"

extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;

namespace gridlume {

namespace {

// What is always loaded: Latin-1, the punctuation and symbols the window uses (– — ‘ ’ “ ” •
// … ○ ●), and U+FFFD, drawn for what no installed font has. Every other character is added
// when a text needs it: fewer glyphs to rasterise make a faster start.
constexpr ImWchar BUILT_IN_RANGES[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018,
                                       0x201E, 0x2022, 0x2022, 0x2026, 0x2026,
                                       0x25CB, 0x25CF, 0xFFFD, 0xFFFD, 0};

bool built_in(char32_t character) {
  for (const ImWchar* range = BUILT_IN_RANGES; range[0]; range += 2)
    if (character >= range[0] && character <= range[1]) return true;
  return false;
}

std::span<const unsigned char> embedded_bytes() {
  return {dejavu_sans_ttf, dejavu_sans_ttf_size};
}

// ImGui's glyph ranges for a set of characters: pairs of first and last, ending with 0.
std::vector<ImWchar> ranges_of(const std::vector<char32_t>& characters) {
  std::vector<char32_t> sorted = characters;
  std::sort(sorted.begin(), sorted.end());
  std::vector<ImWchar> ranges;
  for (const char32_t character : sorted) {
    if (!ranges.empty() && ranges.back() + 1u == character) {
      ranges.back() = static_cast<ImWchar>(character);
    } else {
      ranges.push_back(static_cast<ImWchar>(character));
      ranges.push_back(static_cast<ImWchar>(character));
    }
  }
  ranges.push_back(0);
  return ranges;
}

ImFont* add_face(ImFontAtlas& atlas, std::span<const unsigned char> bytes, int index, float size,
                 const ImWchar* ranges, bool merge) {
  ImFontConfig config;
  // The atlas copies the bytes for the build; rebuild() frees the copies once it is done.
  config.FontDataOwnedByAtlas = false;
  config.FontNo = index;
  config.OversampleH = 2;
  config.MergeMode = merge;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), size, &config, ranges);
}

}  // namespace

void FontBook::want_glyphs(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto [character, length] = utf8_character_at(text, at);
    at += length;
    // ImGui draws only the Basic Multilingual Plane; the rest shows as U+FFFD.
    if (character < 0x20 || character > 0xFFFF || built_in(character)) continue;
    if (asked_.insert(character).second) dirty_ = true;
  }
}

void FontBook::set_scale(float pixel_scale, float layout_scale) {
  if (pixel_scale == pixel_scale_ && layout_scale == fonts_.scale) return;
  pixel_scale_ = pixel_scale;
  fonts_.scale = layout_scale;
  dirty_ = true;
}

void FontBook::rebuild() {
  // Characters asked for since the last build: from the built-in font when it has them (it
  // covers Latin, Greek, Cyrillic, Hebrew, Arabic, Armenian, ...), else from the system's.
  std::vector<char32_t> from_system;
  for (const char32_t character : asked_) {
    if (std::find(embedded_extra_.begin(), embedded_extra_.end(), character) !=
            embedded_extra_.end() ||
        looked_up_.count(character))
      continue;
    if (face_holds(embedded_bytes(), 0, character)) {
      embedded_extra_.push_back(character);
    } else {
      from_system.push_back(character);
      looked_up_.insert(character);
    }
  }
  if (!from_system.empty()) {
    for (SystemFontFace& face : find_system_fonts(from_system)) {
      const std::vector<unsigned char>* bytes = file_bytes(face.path);
      if (!bytes) continue;
      std::erase_if(face.characters,
                    [&](char32_t character) { return !face_holds(*bytes, face.index, character); });
      if (!face.characters.empty()) merge_face(faces_, std::move(face));
    }
  }
  // Read again after a release; a file gone since then takes its glyphs with it.
  std::erase_if(faces_, [&](const SystemFontFace& face) { return !file_bytes(face.path); });

  // One font per size: the built-in ranges, then each merged face's glyphs.
  ranges_.clear();
  std::vector<ImWchar> built_in_ranges(std::begin(BUILT_IN_RANGES), std::end(BUILT_IN_RANGES));
  built_in_ranges.pop_back();
  const std::vector<ImWchar> extra = ranges_of(embedded_extra_);
  built_in_ranges.insert(built_in_ranges.end(), extra.begin(), extra.end());
  ranges_.push_back(std::move(built_in_ranges));
  for (const SystemFontFace& face : faces_) ranges_.push_back(ranges_of(face.characters));

  atlas_.Clear();
  const auto add_size = [&](float points) {
    const float size = points * pixel_scale_;
    ImFont* font = add_face(atlas_, embedded_bytes(), 0, size, ranges_[0].data(), false);
    for (std::size_t i = 0; i < faces_.size(); ++i)
      add_face(atlas_, file_bytes_.at(faces_[i].path), faces_[i].index, size, ranges_[i + 1].data(),
               true);
    return font;
  };
  fonts_.body = add_size(BODY_FONT_SIZE);  // first: the default font
  fonts_.heading = add_size(HEADING_FONT_SIZE);
  fonts_.small = add_size(SMALL_FONT_SIZE);
  fonts_.label = add_size(LABEL_FONT_SIZE);
  const std::uint64_t key = cache_folder_ ? font_build_key(atlas_) : 0;
  built_from_cache_ = cache_folder_ && load_font_build(atlas_, *cache_folder_, key);
  if (!built_from_cache_) {
    atlas_.Build();
    if (cache_folder_) save_font_build(atlas_, *cache_folder_, key);
  }
  // What the build read (copies of the font files, a few MiB) is not needed to draw; the
  // next rebuild starts from Clear() anyway.
  atlas_.ClearInputData();
  dirty_ = false;
}

void FontBook::release() {
  atlas_.Clear();
  file_bytes_.clear();
  fonts_.body = fonts_.heading = fonts_.small = fonts_.label = nullptr;
  dirty_ = true;
}

const std::vector<unsigned char>* FontBook::file_bytes(const std::filesystem::path& path) {
  auto bytes = file_bytes_.find(path);
  if (bytes == file_bytes_.end()) {
    auto read = read_font_file(path);
    if (!read) return nullptr;
    bytes = file_bytes_.emplace(path, std::move(*read)).first;
  }
  return &bytes->second;
}

}  // namespace gridlume
