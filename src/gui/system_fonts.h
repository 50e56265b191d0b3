// The system's installed fonts, searched for glyphs the built-in font lacks. One lookup per
// platform: fontconfig on Linux (system_fonts_fontconfig.cpp), the Fonts folder on Windows
// (system_fonts_windows.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace gridlume {

// One face of a font file, with the characters it was chosen for.
struct SystemFontFace {
  std::filesystem::path path;
  int index = 0;  // the face within a collection (.ttc)
  std::vector<char32_t> characters;
};

// For each character, an installed face that holds it (characters no font has are left out).
// The faces found may still fail to load; callers check them with face_holds.
std::vector<SystemFontFace> find_system_fonts(const std::vector<char32_t>& characters);

// The bytes of a font file, or nothing when it cannot be read or is implausibly large.
std::optional<std::vector<unsigned char>> read_font_file(const std::filesystem::path& path);

// The number of faces in a font file's bytes (1 for a plain .ttf, 0 when not a font).
int face_count(std::span<const unsigned char> bytes);

// Whether face `index` of a font file's bytes can be loaded and holds a glyph for `character`.
bool face_holds(std::span<const unsigned char> bytes, int index, char32_t character);

// Adds `face` to the list, or its characters to the same file's face already there.
void merge_face(std::vector<SystemFontFace>& faces, SystemFontFace face);

}  // namespace gridlume
