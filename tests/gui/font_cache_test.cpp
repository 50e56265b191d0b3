/*
 * Checks that fonts drawn from a saved build match freshly built ones. The fixture builds a
 * reference atlas with no cache folder, then each test builds further atlases through a folder of
 * its own and compares them with that reference or asks whether they were read from disk. Saved
 * files are also damaged, crowded out by other scales, or blocked by a plain file in the folder's
 * place. The reference is at 1.5 times, so only builds at that scale can be compared with it.
 */
#include "gui/font_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gui/fonts.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

// The fonts at 1.5 times, with Greek asked for: a build of the built-in font and its extras.
void build(FontBook& book, float scale = 1.5f) {
  book.set_scale(scale, scale);
  book.want_glyphs("Ωμέγα");
  book.rebuild();
}

// Everything drawing reads from a built atlas.
void expect_same_build(const ImFontAtlas& expected, const ImFontAtlas& actual) {
  // The sizes are asserted before the memcmp calls, whose lengths come from the expected side: a
  // smaller actual buffer would be read past its end. A failed ASSERT leaves only this function,
  // and the calling test goes on.
  ASSERT_EQ(expected.TexWidth, actual.TexWidth);
  ASSERT_EQ(expected.TexHeight, actual.TexHeight);
  ASSERT_TRUE(actual.TexReady);
  EXPECT_EQ(0, std::memcmp(expected.TexPixelsAlpha8, actual.TexPixelsAlpha8,
                           static_cast<std::size_t>(expected.TexWidth * expected.TexHeight)));
  EXPECT_EQ(expected.TexUvWhitePixel.x, actual.TexUvWhitePixel.x);
  EXPECT_EQ(expected.TexUvWhitePixel.y, actual.TexUvWhitePixel.y);
  EXPECT_EQ(0, std::memcmp(expected.TexUvLines, actual.TexUvLines, sizeof expected.TexUvLines));
  ASSERT_EQ(expected.Fonts.Size, actual.Fonts.Size);
  for (int i = 0; i < expected.Fonts.Size; ++i) {
    const ImFont &want = *expected.Fonts[i], &got = *actual.Fonts[i];
    EXPECT_EQ(want.FontSize, got.FontSize);
    EXPECT_EQ(want.Ascent, got.Ascent);
    EXPECT_EQ(want.Descent, got.Descent);
    EXPECT_EQ(want.FallbackChar, got.FallbackChar);
    EXPECT_EQ(want.FallbackAdvanceX, got.FallbackAdvanceX);
    EXPECT_EQ(want.EllipsisChar, got.EllipsisChar);
    ASSERT_EQ(want.Glyphs.Size, got.Glyphs.Size);
    EXPECT_EQ(0, std::memcmp(want.Glyphs.Data, got.Glyphs.Data, want.Glyphs.size_in_bytes()));
    ASSERT_EQ(want.IndexLookup.Size, got.IndexLookup.Size);
    EXPECT_EQ(0, std::memcmp(want.IndexLookup.Data, got.IndexLookup.Data,
                             want.IndexLookup.size_in_bytes()));
    EXPECT_EQ(0, std::memcmp(want.IndexAdvanceX.Data, got.IndexAdvanceX.Data,
                             want.IndexAdvanceX.size_in_bytes()));
  }
}

class FontCache : public ::testing::Test {
 protected:
  FontCache() { build(uncached_); }
  // The folder is named by process id, so tests run in one process share the path; removing it
  // here lets the next one start with nothing saved. The error code keeps a failed removal from
  // throwing out of the destructor.
  ~FontCache() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A build through the cache, into an atlas of its own; whether it was read from it.
  bool build_cached(ImFontAtlas& atlas, float scale = 1.5f) {
    // The book ends with this call while the atlas stays with the caller, so later comparisons
    // read an atlas whose book is gone.
    FontBook book(atlas, folder_);
    build(book, scale);
    return book.built_from_cache();
  }

  // Throws if the folder does not exist, so a build must have been saved first. The order of the
  // files is unspecified.
  std::vector<std::filesystem::path> saved_builds() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      files.push_back(entry.path());
    return files;
  }

  // Changes the one build saved.
  void change_saved(const std::function<void(std::string&)>& change) {
    const std::vector<std::filesystem::path> files = saved_builds();
    ASSERT_EQ(files.size(), 1u);
    const std::filesystem::path& file = files[0];
    std::string bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    change(bytes);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  const std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() /
      ("gridlume-font-cache-" + std::to_string(testing::current_process_id()));
  const std::filesystem::path folder_ = dir_ / "fonts";
  // Declared before the book that refers to it, so it is constructed first and destroyed last.
  ImFontAtlas plain_;
  FontBook uncached_{plain_};
};

TEST_F(FontCache, ALaterBuildReadsTheSavedOneAndDrawsTheSame) {
  ImFontAtlas first, second;
  EXPECT_FALSE(build_cached(first)) << "nothing saved yet";
  expect_same_build(plain_, first);
  EXPECT_TRUE(build_cached(second));
  expect_same_build(plain_, second);
}

TEST_F(FontCache, WhatDoesNotMatchIsBuiltAgainAndSavedOver) {
  const struct {
    const char* name;
    std::function<void(std::string&)> change;
  } cases[] = {
      {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
      {"a byte changed", [](std::string& bytes) { bytes[bytes.size() / 3] ^= 0x5A; }},
      {"empty", [](std::string& bytes) { bytes.clear(); }},
      {"not a cache", [](std::string& bytes) { bytes.assign(100000, '\x7F'); }},
  };
  ImFontAtlas saved;
  build_cached(saved);
  // Each round needs exactly one file in the folder, so the rebuild must replace the damaged one
  // and not add a second.
  for (const auto& tried : cases) {
    SCOPED_TRACE(tried.name);
    change_saved(tried.change);
    ImFontAtlas rebuilt, read;
    EXPECT_FALSE(build_cached(rebuilt));
    expect_same_build(plain_, rebuilt);
    EXPECT_TRUE(build_cached(read)) << "saved again";
    expect_same_build(plain_, read);
  }
}

TEST_F(FontCache, EachScaleIsABuildOfItsOwnAndTheLatestFewAreKept) {
  ImFontAtlas first;
  build_cached(first);
  ImFontAtlas doubled, doubled_again, one_and_a_half;
  EXPECT_FALSE(build_cached(doubled, 2));
  EXPECT_EQ(doubled.Fonts[0]->FontSize, 2 * BODY_FONT_SIZE);
  EXPECT_TRUE(build_cached(doubled_again, 2));
  EXPECT_TRUE(build_cached(one_and_a_half)) << "still there";
  // With 1.5 and 2 already saved, these four make six scales, of which four files remain.
  for (const float scale : {1.0f, 1.25f, 1.75f, 3.0f}) {
    ImFontAtlas atlas;
    build_cached(atlas, scale);
  }
  EXPECT_EQ(saved_builds().size(), 4u);
  ImFontAtlas latest;
  EXPECT_TRUE(build_cached(latest, 3));
}

TEST_F(FontCache, FontsAreBuiltWhereNoCacheCanBeWritten) {
  // The parent must exist first, since opening a file for writing creates no folders.
  std::filesystem::create_directories(dir_);
  std::ofstream(folder_) << "a file where the folder would be";
  ImFontAtlas first, second;
  EXPECT_FALSE(build_cached(first));
  expect_same_build(plain_, first);
  EXPECT_FALSE(build_cached(second));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_));
}

}  // namespace
}  // namespace gridlume
