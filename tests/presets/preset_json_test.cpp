/*
 * Checks the JSON text of a preset list in both directions, and how a preset maps to and from the
 * 8 by 8 pad grid. Writing is held to exact bytes or to reading back equal, and reading is tried
 * with accepted and refused forms. Two rules for bad input meet here: a fault in a name, colour or
 * mode fails the whole list, while an unknown light turns Solid and adds a line to the caller's
 * problems list. The last test covers the separate text that holds the name of the last preset.
 */
#include "presets/preset_json.h"

#include <gtest/gtest.h>

namespace gridlume {
namespace {

// The colour rows have two entries and one, while both mode rows have two: rows may differ in
// length, and the modes need not match the colours.
Preset small_preset(std::string name) {
  return {std::move(name),
          {{{255, 0, 0}, {0, 0, 0}}, {{0, 255, 0}}},
          {{PadMode::static_mode(), PadMode::momentary()}, {PadMode::toggle(), PadMode::radio(3)}}};
}

TEST(PresetsToJson, ExactBytes) {
  struct Case {
    std::vector<Preset> presets;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{small_preset("Intro")},
       R"([{"name":"Intro","grid":[[[255,0,0],[0,0,0]],[[0,255,0]]],"modes":[["Static","Momentary"],["Toggle",{"Radio":3}]]}])"},
      {{Preset{"\"\\\t\xC3\xA9", {}, {}}, Preset{"\x01\x1f\b\f\n\r", {}, {}}},
       "[{\"name\":\"\\\"\\\\\\t\xC3\xA9\",\"grid\":[],\"modes\":[]},"
       "{\"name\":\"\\u0001\\u001f\\b\\f\\n\\r\",\"grid\":[],\"modes\":[]}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(presets_to_json(c.presets), c.expected);
  }
}

TEST(PresetsToJson, CapturedGridIsEightByEightAndReadsBack) {
  PadGrid grid;
  // The pads set are the two opposite corners, which catches swapped bounds or a short row, and
  // 255 is the highest Radio value that reading accepts.
  set_pad(grid, {0, 0}, {PadMode::radio(255), {1, 2, 3}});
  set_pad(grid, {7, 7}, {PadMode::momentary(), {255, 255, 255}});
  // Two presets share the name x. Names need not be unique, and both must come back in their
  // order.
  const std::vector<Preset> presets = {Preset::from_grid("Live é set", grid), small_preset("x"),
                                       Preset{"x", {}, {}}};
  const auto read = presets_from_json(presets_to_json(presets));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), presets);
  EXPECT_EQ(read.value()[0].to_grid(), grid);
}

TEST(PresetsFromJson, AcceptsTheAllowedForms) {
  struct Case {
    const char* text;
    std::vector<Preset> expected;
  };
  const Case cases[] = {
      {"[]", {}},
      {" \t\r\n[ ] \n", {}},
      {R"([{"grid":[],"name":"a"}])", {{"a", {}, {}}}},
      {R"([["a",[[[1,2,3]]]]])", {{"a", {{{1, 2, 3}}}, {}}}},
      {R"([["a",[],[["Toggle"]]]])", {{"a", {}, {{PadMode::toggle()}}}}},
      {R"([{"name":"a","comment":{"a":[1,2],"a":null,"b":-1.5e3},"grid":[]}])", {{"a", {}, {}}}},
      {R"([{"name":"a","grid":[],"modes":[[{"Radio":0},{"Radio":255},{"Static":null},{"Momentary":null},{"Toggle":null}]]}])",
       {{"a",
         {},
         {{PadMode::radio(0), PadMode::radio(255), PadMode::static_mode(), PadMode::momentary(),
           PadMode::toggle()}}}}},
      {R"([{"name":"\u00e9\ud83c\udfb9\n","grid":[[],[[0,0,0]]]},{"name":"\u00e9\ud83c\udfb9\n","grid":[]}])",
       {{"é\xF0\x9F\x8E\xB9\n", {{}, {{0, 0, 0}}}, {}}, {"é\xF0\x9F\x8E\xB9\n", {}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = presets_from_json(c.text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read.value(), c.expected);
  }
}

TEST(PresetsFromJson, RejectsTheWholeListForAnyBadPart) {
  const std::string valid = R"({"name":"ok","grid":[]})";
  // Colour parts must be written as integers from 0 to 255, so 1.0 and 1e2 are refused although
  // their values are whole and in range, and 18446744073709551616 is one more than 64 unsigned
  // bits hold. Form feed, vertical tab and a byte order mark are not JSON white space. Strings
  // with a NUL inside need their length given, here 2 + 1 + 7 = 10, since a plain literal would be
  // cut at the NUL.
  const std::string cases[] = {
      "",
      "{}",
      "\xEF\xBB\xBF[]",
      "[]x",
      "[][]",
      "[]\f",
      "[\v]",
      std::string("[]\0garbage", 10),  // the parser alone would stop at the NUL
      std::string("[\0]", 3),
      "[{\"name\":\"a" + std::string(1, '\0') + "\",\"grid\":[]}]",  // unescaped in a string
      "[" + valid + R"(,{"grid":[]}])",
      "[" + valid + R"(,{"name":"b"}])",
      R"([{"name":"a","name":"b","grid":[]}])",
      R"([{"name":"a","grid":[],"grid":[]}])",
      R"([["a"]])",
      R"([["a",[],[],[]]])",
      R"([{"name":1,"grid":[]}])",
      R"([{"name":"a","grid":[[{"r":1,"g":2,"b":3}]]}])",
      R"([{"name":"a","grid":[[[255,0]]]}])",
      R"([{"name":"a","grid":[[[255,0,0,0]]]}])",
      R"([{"name":"a","grid":[[[256,0,0]]]}])",
      R"([{"name":"a","grid":[[[-1,0,0]]]}])",
      R"([{"name":"a","grid":[[[1.5,0,0]]]}])",
      R"([{"name":"a","grid":[[[1.0,0,0]]]}])",
      R"([{"name":"a","grid":[[[1e2,0,0]]]}])",
      R"([{"name":"a","grid":[[[18446744073709551616,0,0]]]}])",
      R"([{"name":"a","grid":[[0,0,0]]}])",
      R"([{"name":"a","grid":[],"modes":[["Radio"]]}])",
      R"([{"name":"a","grid":[],"modes":[["Latch"]]}])",
      R"([{"name":"a","grid":[],"modes":[[{"Radio":256}]]}])",
      R"([{"name":"a","grid":[],"modes":[[{"Radio":null}]]}])",
      R"([{"name":"a","grid":[],"modes":[[{"Static":1}]]}])",
      R"([{"name":"a","grid":[],"modes":[[{"Radio":1,"Radio":2}]]}])",
      R"([{"name":"a","grid":[],"modes":[[{}]]}])",
      R"([{"name":"a","grid":[],"modes":[[null]]}])",
      R"([{"name":"a","grid":[],"modes":["Static"]}])",
      "[{\"name\":\"a\tb\",\"grid\":[]}]",
      "[{\"name\":\"\xFF\",\"grid\":[]}]",
      R"([{"name":"\ud800","grid":[]}])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(presets_from_json(text));
  }
}

TEST(PresetsFromJson, RejectsNestingOf128Levels) {
  // The list and the preset object make two levels, so nested(127) adds 125 arrays and is the
  // deepest text accepted. levels must be at least 2, or the count passed to std::string would be
  // negative.
  const auto nested = [](int levels) {
    // The outer list, a preset, an unknown member, then arrays to the given depth.
    std::string inner(levels - 2, '[');
    inner += std::string(levels - 2, ']');
    return R"([{"name":"a","grid":[],"x":)" + inner + "}]";
  };
  EXPECT_TRUE(presets_from_json(nested(127)));
  EXPECT_FALSE(presets_from_json(nested(128)));
  // The brackets are never closed, so this text is invalid at any limit; the point is that the
  // reader returns an error instead of running out of stack.
  EXPECT_FALSE(presets_from_json(std::string(100000, '[')));
}

TEST(PresetToGrid, MapsAnyShapeOntoTheEightByEightPads) {
  const auto read = presets_from_json(
      R"([{"name":"Intro","grid":[[[255,0,0],[0,0,0]],[[0,255,0],[0,0,255]]],"modes":[["Static","Momentary"],["Toggle",{"Radio":1}]]},)"
      R"({"name":"Wide","grid":[[[1,1,1],[2,2,2],[3,3,3],[4,4,4],[5,5,5],[6,6,6],[7,7,7],[8,8,8],[9,9,9],[10,10,10]]]}])");
  ASSERT_TRUE(read);
  // Pads that the 2 by 2 preset does not reach keep their default, so only four are set here.
  PadGrid expected;
  set_pad(expected, {0, 0}, {PadMode::static_mode(), {255, 0, 0}});
  set_pad(expected, {0, 1}, {PadMode::momentary(), {0, 0, 0}});
  set_pad(expected, {1, 0}, {PadMode::toggle(), {0, 255, 0}});
  set_pad(expected, {1, 1}, {PadMode::radio(1), {0, 0, 255}});
  EXPECT_EQ(read.value()[0].to_grid(), expected);

  const PadGrid wide = read.value()[1].to_grid();
  // Ten colours meet eight columns: index 7 holds the eighth, and the ninth and tenth are dropped.
  // The missing second row leaves default pads.
  EXPECT_EQ(wide.pads[0][7].color, (PadColor{8, 8, 8}));
  EXPECT_EQ(wide.pads[1][0], Pad{});
}

// Lights are written only when some pad's is not Solid, so a file without them reads and
// writes as before; they read back as they were written.
TEST(PresetLights, WrittenWhenSomePadMovesAndReadBack) {
  PadGrid grid;
  set_pad(grid, {0, 0}, {PadMode::toggle(), {255, 0, 0}, PadLight::blink(LightRate::Quarter)});
  set_pad(grid, {0, 1}, {PadMode::static_mode(), {0, 0, 255}, PadLight::pulse(LightRate::Whole)});
  set_pad(grid, {1, 0}, {PadMode::static_mode(), {}, PadLight::remote()});
  const Preset moving = Preset::from_grid("Show", grid);
  const std::string text = presets_to_json(std::vector<Preset>{moving});
  // Once one light moves, the still pads are written too: the first row is Blink, Pulse and six
  // times Solid, eight in all, and Remote opens the second row.
  EXPECT_NE(text.find(R"("lights":[[{"Blink":"1/4"},{"Pulse":"1"},"Solid","Solid","Solid",)"
                      R"("Solid","Solid","Solid"],["Remote","Solid",)"),
            std::string::npos)
      << text;
  const auto read = presets_from_json(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), std::vector<Preset>{moving});
  EXPECT_EQ(read.value()[0].to_grid(), grid);

  const Preset still = Preset::from_grid("Still", PadGrid{});
  EXPECT_TRUE(still.lights.empty());
  EXPECT_EQ(presets_to_json(std::vector<Preset>{still}).find("lights"), std::string::npos);
}

// An entry that is not a light is Solid, with one line naming the preset and the pad; the
// rest of the file loads.
TEST(PresetLights, UnknownEntriesAreSolidAndSaid) {
  // Only the second and fourth presets of the lights would differ in position, so valid and
  // unknown entries are mixed within the rows. Each unknown one must keep its place as Solid, or
  // the lights after it would shift to other pads.
  std::vector<std::string> problems;
  const auto read = presets_from_json(
      R"([{"name":"Mix","grid":[],"lights":[["Remote",{"Strobe":"1/4"}],[{"Pulse":"1/3"},"blink",)"
      R"({"Blink":"1/24"},{"Blink":"1/4","Pulse":"1/4"}]]},{"name":"Odd","grid":[],"lights":7}])",
      problems);
  ASSERT_TRUE(read) << read.error();
  const std::vector<std::vector<PadLight>> expected = {
      {PadLight::remote(), PadLight::solid()},
      {PadLight::solid(), PadLight::solid(), PadLight::blink(LightRate::Twentyfourth),
       PadLight::solid()}};
  EXPECT_EQ(read.value()[0].lights, expected);
  EXPECT_TRUE(read.value()[1].lights.empty());
  // A list with nothing but Solid is read as empty lights, the same state that from_grid gives for
  // a still grid, so the two compare equal.
  const auto all_solid = presets_from_json(R"([{"name":"S","grid":[],"lights":[["Solid"]]}])");
  ASSERT_TRUE(all_solid);
  EXPECT_TRUE(all_solid.value()[0].lights.empty()) << "as it is written back";
  // Rows and columns are counted from one, so the entry at index [1][3] is reported as row 2,
  // column 4. The lines follow the order of the file and quote the entry as compact JSON.
  EXPECT_EQ(
      problems,
      (std::vector<std::string>{
          R"(preset 'Mix': the pad in row 1, column 2 has an unknown light ({"Strobe":"1/4"}); it is Solid)",
          R"(preset 'Mix': the pad in row 2, column 1 has an unknown light ({"Pulse":"1/3"}); it is Solid)",
          R"(preset 'Mix': the pad in row 2, column 2 has an unknown light ("blink"); it is Solid)",
          R"(preset 'Mix': the pad in row 2, column 4 has an unknown light ({"Blink":"1/4","Pulse":"1/4"}); it is Solid)",
          "preset 'Odd': lights skipped: not a list of rows"}));
}

TEST(LastPresetText, TrimsUnicodeWhiteSpaceAndRejectsBadUtf8) {
  struct Case {
    std::string bytes;
    std::optional<std::string> expected;
  };
  // White space is trimmed at both ends by Unicode's meaning, including the no-break space (C2
  // A0), the ideographic space (E3 80 80) and the paragraph separator (E2 80 A9), but kept inside
  // the name. Text with nothing left gives no name, and one invalid byte rejects the whole text
  // instead of being dropped.
  const Case cases[] = {
      {"  Live set\r\n", "Live set"},
      {"Night", "Night"},
      {"\xC2\xA0\xE3\x80\x80 Büro \xE2\x80\xA9\t", "Büro"},
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {" \n \r\n  ", std::nullopt},
      {"", std::nullopt},
      {"Night\xFF", std::nullopt},
      {"\xED\xA0\x80", std::nullopt},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(last_preset_from_text(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace gridlume
