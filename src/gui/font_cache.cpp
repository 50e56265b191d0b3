// The saved build is what ImGui's stb_truetype builder leaves in the atlas: the texture's
// pixels, where its own rectangles (the white pixel, the mouse cursors, the baked lines) were
// packed, and each font's metrics and glyphs. Loading it runs the builder's last steps, which
// draw those rectangles and make the fonts' lookup tables, as the builder itself would.
//
// The file (native byte order; it never leaves the machine): a header, the rectangles' places,
// the fonts, the pixels, then a hash of all that comes before it, which a torn write fails.
#include "gui/font_cache.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/byte_hash.h"
#include "base/files.h"

namespace gridlume {

namespace {

constexpr std::uint64_t MAGIC = 0x31'53'54'4E'4F'46'4C'47ull;  // "GLFONTS1"
constexpr std::uint32_t FORMAT_VERSION = 1;
constexpr int MAX_TEXTURE_SIDE = 16384;
constexpr std::uintmax_t MAX_FILE_SIZE = 64u << 20;
constexpr std::size_t BUILDS_KEPT = 4;
constexpr std::string_view FILE_PREFIX = "font-atlas-", FILE_SUFFIX = ".bin";

struct Header {
  std::uint64_t magic = MAGIC;
  std::uint64_t key = 0;
  std::int32_t texture_width = 0, texture_height = 0;
  std::uint32_t rect_count = 0, font_count = 0;
};

// Where one of the atlas's own rectangles was packed.
struct RectPlace {
  std::uint16_t x = 0, y = 0;
};

struct FontMetrics {
  float ascent = 0, descent = 0;
  std::int32_t total_surface = 0;
  std::uint32_t glyph_count = 0;
};

// Reads what the file holds in order, refusing to go past its end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool read(T& value) {
    return read_bytes(&value, sizeof value);
  }
  bool read_bytes(void* out, std::size_t size) {
    if (size > bytes_.size() - at_) return false;
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

template <typename T>
void append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

int font_index(const ImFontAtlas& atlas, const ImFont* font) {
  for (int i = 0; i < atlas.Fonts.Size; ++i)
    if (atlas.Fonts[i] == font) return i;
  return -1;
}

// The builds beyond the latest few, by when they were saved; never the one just saved (file
// times can be as coarse as seconds).
void forget_old_builds(const std::filesystem::path& folder, const std::filesystem::path& saved) {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> builds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::u8string utf8 = entry.path().filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    std::error_code ignored;
    if (name.starts_with(FILE_PREFIX) && name.ends_with(FILE_SUFFIX) && entry.path() != saved)
      builds.emplace_back(entry.last_write_time(ignored), entry.path());
  }
  if (builds.size() < BUILDS_KEPT) return;
  std::sort(builds.begin(), builds.end(), std::greater<>());
  for (std::size_t i = BUILDS_KEPT - 1; i < builds.size(); ++i)
    std::filesystem::remove(builds[i].second, error);
}

}  // namespace

std::uint64_t font_build_key(const ImFontAtlas& atlas) {
  ByteHash hash;
  hash.add_values(FORMAT_VERSION, IMGUI_VERSION_NUM, sizeof(ImFontGlyph), atlas.Flags,
                  atlas.TexDesiredWidth, atlas.TexGlyphPadding, atlas.FontBuilderFlags,
                  atlas.Fonts.Size);
  // Each size adds the same font file again: its bytes are hashed once.
  std::vector<std::pair<const void*, std::uint64_t>> data_hashes;
  for (const ImFontConfig& config : atlas.ConfigData) {
    hash.add_value(font_index(atlas, config.DstFont));
    hash.add_value(config.FontDataSize);
    auto known = std::find_if(data_hashes.begin(), data_hashes.end(),
                              [&](const auto& entry) { return entry.first == config.FontData; });
    if (known == data_hashes.end()) {
      ByteHash data;
      data.add(config.FontData, static_cast<std::size_t>(config.FontDataSize));
      known = data_hashes.insert(data_hashes.end(), {config.FontData, data.value()});
    }
    hash.add_values(known->second, config.FontNo, config.SizePixels, config.OversampleH,
                    config.OversampleV, config.PixelSnapH, config.GlyphExtraSpacing,
                    config.GlyphOffset, config.GlyphMinAdvanceX, config.GlyphMaxAdvanceX,
                    config.MergeMode, config.FontBuilderFlags, config.RasterizerMultiply,
                    config.EllipsisChar);
    // ImGui's default ranges are a constant array behind a member function.
    const ImWchar* ranges = config.GlyphRanges
                                ? config.GlyphRanges
                                : const_cast<ImFontAtlas&>(atlas).GetGlyphRangesDefault();
    for (; *ranges; ++ranges) hash.add_value(*ranges);
  }
  return hash.value();
}

std::filesystem::path font_build_file(const std::filesystem::path& folder, std::uint64_t key) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key));
  return folder / (std::string(FILE_PREFIX) + hex + std::string(FILE_SUFFIX));
}

bool load_font_build(ImFontAtlas& atlas, const std::filesystem::path& folder, std::uint64_t key) {
  const std::optional<std::string> bytes =
      read_bounded_file(font_build_file(folder, key), MAX_FILE_SIZE);
  if (!bytes || bytes->size() < sizeof(Header) + sizeof(std::uint64_t)) return false;
  const std::size_t body_size = bytes->size() - sizeof(std::uint64_t);
  ByteHash body_hash;
  body_hash.add(bytes->data(), body_size);
  std::uint64_t stored_hash = 0;
  std::memcpy(&stored_hash, bytes->data() + body_size, sizeof stored_hash);
  if (stored_hash != body_hash.value()) return false;

  Reader reader(std::string_view(*bytes).substr(0, body_size));
  Header header;
  if (!reader.read(header) || header.magic != MAGIC || header.key != key ||
      header.texture_width <= 0 || header.texture_width > MAX_TEXTURE_SIDE ||
      header.texture_height <= 0 || header.texture_height > MAX_TEXTURE_SIDE ||
      header.font_count != static_cast<std::uint32_t>(atlas.Fonts.Size))
    return false;
  if (header.rect_count > reader.left() / sizeof(RectPlace)) return false;
  std::vector<RectPlace> rect_places(header.rect_count);
  reader.read_bytes(rect_places.data(), rect_places.size() * sizeof(RectPlace));
  std::vector<FontMetrics> metrics(header.font_count);
  std::vector<std::vector<ImFontGlyph>> glyphs(header.font_count);
  for (std::uint32_t i = 0; i < header.font_count; ++i) {
    if (!reader.read(metrics[i]) || metrics[i].glyph_count > reader.left() / sizeof(ImFontGlyph))
      return false;
    glyphs[i].resize(metrics[i].glyph_count);
    reader.read_bytes(glyphs[i].data(), glyphs[i].size() * sizeof(ImFontGlyph));
  }
  const std::size_t pixel_count = static_cast<std::size_t>(header.texture_width) *
                                  static_cast<std::size_t>(header.texture_height);
  if (reader.left() != pixel_count) return false;

  // As the builder starts: its own rectangles are registered, the texture is let go.
  ImFontAtlasBuildInit(&atlas);
  if (header.rect_count != static_cast<std::uint32_t>(atlas.CustomRects.Size)) return false;
  atlas.TexID = ImTextureID{};
  atlas.ClearTexData();
  atlas.TexWidth = header.texture_width;
  atlas.TexHeight = header.texture_height;
  atlas.TexUvScale = ImVec2(1.0f / atlas.TexWidth, 1.0f / atlas.TexHeight);
  atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixel_count));
  reader.read_bytes(atlas.TexPixelsAlpha8, pixel_count);
  for (int i = 0; i < atlas.CustomRects.Size; ++i) {
    atlas.CustomRects[i].X = rect_places[i].x;
    atlas.CustomRects[i].Y = rect_places[i].y;
  }
  for (ImFontConfig& config : atlas.ConfigData) {
    const int index = font_index(atlas, config.DstFont);
    if (index < 0) continue;
    ImFontAtlasBuildSetupFont(&atlas, config.DstFont, &config, metrics[index].ascent,
                              metrics[index].descent);
  }
  for (int i = 0; i < atlas.Fonts.Size; ++i) {
    ImFont& font = *atlas.Fonts[i];
    font.Glyphs.resize(static_cast<int>(glyphs[i].size()));
    if (!glyphs[i].empty())
      std::memcpy(font.Glyphs.Data, glyphs[i].data(), glyphs[i].size() * sizeof(ImFontGlyph));
    font.MetricsTotalSurface = metrics[i].total_surface;
    font.DirtyLookupTables = true;
  }
  ImFontAtlasBuildFinish(&atlas);
  return true;
}

void save_font_build(const ImFontAtlas& atlas, const std::filesystem::path& folder,
                     std::uint64_t key) {
  if (!atlas.TexPixelsAlpha8 || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return;
  Header header;
  header.key = key;
  header.texture_width = atlas.TexWidth;
  header.texture_height = atlas.TexHeight;
  header.rect_count = static_cast<std::uint32_t>(atlas.CustomRects.Size);
  header.font_count = static_cast<std::uint32_t>(atlas.Fonts.Size);
  std::string out;
  append(out, header);
  for (const ImFontAtlasCustomRect& rect : atlas.CustomRects)
    append(out, RectPlace{rect.X, rect.Y});
  for (const ImFont* font : atlas.Fonts) {
    append(out, FontMetrics{font->Ascent, font->Descent, font->MetricsTotalSurface,
                            static_cast<std::uint32_t>(font->Glyphs.Size)});
    out.append(reinterpret_cast<const char*>(font->Glyphs.Data),
               static_cast<std::size_t>(font->Glyphs.Size) * sizeof(ImFontGlyph));
  }
  out.append(reinterpret_cast<const char*>(atlas.TexPixelsAlpha8),
             static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
  ByteHash hash;
  hash.add(out.data(), out.size());
  append(out, hash.value());

  // Written aside and renamed over the old one, so that no reader sees half of it.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path file = font_build_file(folder, key);
  std::filesystem::path written = file;
  written += ".new";
  {
    std::ofstream stream(written, std::ios::binary | std::ios::trunc);
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream.flush()) {
      stream.close();
      std::filesystem::remove(written, error);
      return;
    }
  }
  std::filesystem::rename(written, file, error);
  if (error) {
    std::filesystem::remove(written, error);
    return;
  }
  forget_old_builds(folder, file);
}

}  // namespace gridlume
