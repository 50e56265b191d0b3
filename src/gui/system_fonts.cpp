// Reading font files with stb_truetype, the rasteriser ImGui itself uses: a face that passes
// here is one ImGui can load.
#include "gui/system_fonts.h"

#include <algorithm>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

#include "base/files.h"

namespace gridlume {

namespace {
// Large enough for the biggest CJK collections, small enough not to be a memory hazard.
constexpr std::uintmax_t FONT_FILE_LIMIT = 64u << 20;
}  // namespace

std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = read_bounded_file(path, FONT_FILE_LIMIT);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

int face_count(std::span<const unsigned char> bytes) {
  if (bytes.size() < 12) return 0;
  return std::max(0, stbtt_GetNumberOfFonts(bytes.data()));
}

bool face_holds(std::span<const unsigned char> bytes, int index, char32_t character) {
  if (index < 0 || index >= face_count(bytes)) return false;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), index);
  stbtt_fontinfo info;
  if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size() ||
      !stbtt_InitFont(&info, bytes.data(), offset))
    return false;
  return stbtt_FindGlyphIndex(&info, static_cast<int>(character)) != 0;
}

void merge_face(std::vector<SystemFontFace>& faces, SystemFontFace face) {
  const auto same = std::find_if(faces.begin(), faces.end(), [&](const SystemFontFace& known) {
    return known.path == face.path && known.index == face.index;
  });
  if (same == faces.end()) {
    faces.push_back(std::move(face));
    return;
  }
  for (const char32_t character : face.characters)
    if (std::find(same->characters.begin(), same->characters.end(), character) ==
        same->characters.end())
      same->characters.push_back(character);
}

}  // namespace gridlume
