// The font atlas as a build made it, kept in a file between runs: a later start (or showing)
// with the same fonts at the same scale reads it in well under a millisecond instead of
// rasterising every glyph again. A folder of the program's own holds a file per build (each
// scale, and the glyphs other scripts added), the latest few.
#pragma once

#include <cstdint>
#include <filesystem>

#include <imgui.h>

namespace gridlume {

// Tells builds apart: the atlas's fonts as they are added (their bytes, sizes, glyph ranges and
// settings) and ImGui's version, before it is built.
std::uint64_t font_build_key(const ImFontAtlas& atlas);

// Where `folder` keeps the build of `key`.
std::filesystem::path font_build_file(const std::filesystem::path& folder, std::uint64_t key);

// Makes the atlas (fonts added, not built) as the build saved under `key` made it, as if
// ImFontAtlas::Build had run. False when `folder` holds no such build or it cannot be read;
// the atlas is then built as usual.
bool load_font_build(ImFontAtlas& atlas, const std::filesystem::path& folder, std::uint64_t key);

// Saves the atlas's build (before its input data are cleared) under `key`, making the folder
// if need be, and lets the oldest builds beyond the latest few go. A failure only means the
// next start builds again.
void save_font_build(const ImFontAtlas& atlas, const std::filesystem::path& folder,
                     std::uint64_t key);

}  // namespace gridlume
