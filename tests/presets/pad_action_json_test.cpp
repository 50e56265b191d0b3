// A preset's `actions` in the preset file: the documented format read and written back, and
// an invalid entry skipped with one line while the rest loads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "presets/pad_action_json.h"
#include "presets/preset_json.h"

namespace gridlume {
namespace {

// One entry for each of the five kinds; between them they use all four triggers. The osc arguments
// mix a whole number, a string and a fraction, so reading has to keep three argument types apart.
// The texts with $col, $row and $lit are expected back unchanged, because reading an action does
// not fill them in.
constexpr const char* STREAM = R"([{"name": "Stream", "grid": [], "modes": [],
 "actions": [
  {"pad": [7, 0], "on": "press",   "run":  ["pactl", "set-source-mute", "@DEFAULT_SOURCE@", "toggle"]},
  {"pad": [7, 1], "on": "lit",     "osc":  {"to": "127.0.0.1:9000", "path": "/scene/go", "args": [3, "$col", 0.5]}},
  {"pad": [7, 2], "on": "press",   "midi": [176, 20, 127]},
  {"pad": [7, 3], "on": "release", "http": {"method": "POST", "url": "http://127.0.0.1:8080/hook?row=$row", "body": "lit=$lit"}},
  {"pad": [7, 4], "on": "dark",    "keys": "ctrl+shift+m"}
 ]}])";

TEST(PresetActions, TheDocumentedFormatReadsAndWritesBack) {
  std::vector<std::string> problems;
  const auto read = presets_from_json(STREAM, problems);
  // The error is only evaluated when the check fails, since gtest builds the message for a failed
  // assertion alone.
  ASSERT_TRUE(read) << read.error();
  // A successful read does not prove that every action was kept, since an invalid one is skipped
  // and the read still succeeds. The empty list is what shows that nothing was dropped.
  EXPECT_TRUE(problems.empty());
  // The types of the osc arguments count as well as their values: 3 is expected as std::int32_t
  // and 0.5 as float.
  const std::vector<PadAction> expected = {
      {{7, 0},
       ActionTrigger::Press,
       RunAction{{"pactl", "set-source-mute", "@DEFAULT_SOURCE@", "toggle"}}},
      {{7, 1},
       ActionTrigger::Lit,
       OscAction{"127.0.0.1:9000", "/scene/go", {std::int32_t{3}, std::string("$col"), 0.5f}}},
      {{7, 2}, ActionTrigger::Press, MidiAction{{176, 20, 127}}},
      {{7, 3},
       ActionTrigger::Release,
       HttpAction{"POST", "http://127.0.0.1:8080/hook?row=$row", "lit=$lit"}},
      {{7, 4}, ActionTrigger::Dark, KeysAction{"ctrl+shift+m"}},
  };
  ASSERT_EQ(read.value().size(), 1u);
  EXPECT_EQ(read.value()[0].actions, expected);

  const std::string written = presets_to_json(read.value());
  // The leading comma shows that actions follows another member. The fragment also fixes the order
  // pad, on, kind and the absence of spaces, which the input had.
  EXPECT_NE(written.find(R"(,"actions":[{"pad":[7,0],"on":"press","run":["pactl",)"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find(R"({"pad":[7,2],"on":"press","midi":[176,20,127]})"), std::string::npos);
  // This call passes no problems list, so a skipped action would show up as a difference from the
  // first read.
  const auto again = presets_from_json(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), read.value());
  EXPECT_EQ(presets_to_json(std::vector<Preset>{{"Plain", {}, {}}}),
            R"([{"name":"Plain","grid":[],"modes":[]}])")
      << "no actions, no member";
}

TEST(PresetActions, AnInvalidEntryIsSkippedWithOneLineAndTheRestLoads) {
  // Each pair holds an entry and the exact reason expected for it. Some sit just past a limit: row
  // 8 where 7 is the last, or 128 where 127 is accepted above. 1e39 is a finite double but exceeds
  // the largest float, about 3.4e38, and 18446744073709551615 is the largest unsigned 64-bit
  // value, far above the int32 maximum of 2147483647. The \r\n in the raw string is a JSON escape,
  // so the control characters only exist once the text is parsed.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"pad": [7, 0], "on": "press", "beep": true})", "unknown kind 'beep'"},
      {R"({"pad": [8, 0], "on": "press", "keys": "a"})", "pad must be [row, column], each 0-7"},
      {R"({"pad": [0], "on": "press", "keys": "a"})", "pad must be [row, column]"},
      {R"({"pad": [0, 0], "on": "hold", "keys": "a"})", "on must be press, release, lit or dark"},
      {R"({"pad": [0, 0], "on": "press", "keys": "a", "run": ["x"]})", "more than one kind"},
      {R"({"pad": [0, 0], "on": "press"})", "no kind (run, osc, midi, http or keys)"},
      {R"({"pad": [0, 0], "on": "press", "run": "ls -l"})",
       "run must be a list of strings, the program first"},
      {R"({"pad": [0, 0], "on": "press", "midi": [176, 20, 128]})",
       "midi must be a short message, e.g. [176, 20, 127]"},
      {R"({"pad": [0, 0], "on": "press", "midi": [240, 1, 2]})",
       "midi must be a short message, e.g. [176, 20, 127]"},
      {R"({"pad": [0, 0], "on": "press", "osc": {"to": "h:1", "path": "scene"}})",
       "osc path must start with /"},
      {R"({"pad": [0, 0], "on": "press", "osc": {"to": "h:1", "path": "/a", "args": [true]}})",
       "osc arguments are numbers or strings"},
      {R"({"pad": [0, 0], "on": "press", "http": {"url": "file:///etc/passwd"}})",
       "http url must start with http:// or https://"},
      {R"({"pad": [0, 0], "on": "press", "http": {"url": "http://h/a\r\nX-Evil: 1"}})",
       "http url must not hold line breaks or other control characters"},
      {R"({"pad": [0, 0], "on": "press", "osc": {"to": "127.0.0.1:0", "path": "/a"}})",
       "osc to: '127.0.0.1:0' has no port number from 1 to 65535"},
      {R"({"pad": [0, 0], "on": "press", "keys": ""})",
       "keys must be a key combination, such as \"ctrl+shift+m\""},
      {R"([0, 0, "press"])", "not an object"},
      {R"({"pad": [0, 0], "on": "press", "osc": {"to": "h:1", "path": "/a", "args": [1e39]}})",
       "osc argument out of the float range"},
      {R"({"pad": [0, 0], "on": "press", "osc": {"to": "h:1", "path": "/a",
           "args": [18446744073709551615]}})",
       "osc argument out of the int32 range"},
  };
  for (const auto& [entry, reason] : cases) {
    SCOPED_TRACE(entry);
    // The invalid entry comes first and a valid one second. The message must therefore say action
    // 1, as it counts from one, and the valid entry must move up to index 0.
    const std::string text = std::string(R"([{"name":"S","grid":[],"actions":[)") + entry +
                             R"(,{"pad":[1,2],"on":"release","keys":"f5"}]}])";
    std::vector<std::string> problems;
    const auto read = presets_from_json(text, problems);
    ASSERT_TRUE(read) << read.error();
    // Comparing the whole list also fails if an entry gives a second line, not only if the wording
    // differs.
    EXPECT_EQ(problems,
              std::vector<std::string>{"preset 'S': action 1 skipped: " + std::string(reason)});
    ASSERT_EQ(read.value()[0].actions.size(), 1u);
    EXPECT_EQ(read.value()[0].actions[0],
              (PadAction{{1, 2}, ActionTrigger::Release, KeysAction{"f5"}}));
  }
  // When actions is not a list there is no entry to number, so a single line covers the member and
  // the preset itself still loads.
  std::vector<std::string> problems;
  ASSERT_TRUE(presets_from_json(R"([{"name":"S","grid":[],"actions":{}}])", problems));
  EXPECT_EQ(problems, std::vector<std::string>{"preset 'S': actions skipped: not a list"});
}

// A preset with more actions than it may hold keeps the first MAX_PRESET_ACTIONS, and the
// rest are said in one line.
TEST(PresetActions, APresetsActionsAreCutAtTheirLimitWithOneLine) {
  std::string text = R"([{"name":"S","grid":[],"actions":[)";
  const std::size_t written = 70000;
  // The remainder keeps the last midi value within 0 to 127, so that each entry is valid and the
  // limit is the only cause for dropping one.
  for (std::size_t entry = 0; entry < written; ++entry)
    text += std::string(entry ? "," : "") + R"({"pad":[0,0],"on":"press","midi":[176,1,)" +
            std::to_string(entry % 128) + "]}";
  text += "]}]";
  std::vector<std::string> problems;
  const auto read = presets_from_json(text, problems);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value()[0].actions.size(), MAX_PRESET_ACTIONS);
  // With a limit of 1024 the count is 70000 - 1024 = 68976. The limit is spelled out at the end of
  // the text, so changing MAX_PRESET_ACTIONS means changing this line too.
  EXPECT_EQ(problems,
            std::vector<std::string>{"preset 'S': " + std::to_string(written - MAX_PRESET_ACTIONS) +
                                     " actions skipped: a preset holds at most 1024"});
}

#ifdef GRIDLUME_README
// The README's examples, as they stand in its actions section, are valid entries.
TEST(PresetActions, TheReadmesExamplesAreValid) {
  std::ifstream file(GRIDLUME_README);
  ASSERT_TRUE(file) << GRIDLUME_README;
  std::stringstream text;
  text << file.rdbuf();
  const std::string readme = text.str();
  const std::size_t section = readme.find("## Pads that do things");
  // If the heading is missing, section is npos and this search also gives npos, so the one
  // assertion below covers both.
  const std::size_t start = readme.find("```json\n", section);
  ASSERT_NE(start, std::string::npos);
  // The opening fence with its line break is 8 characters long, so start + 8 is the first
  // character of the JSON.
  const std::size_t end = readme.find("```", start + 8);
  const auto examples = nlohmann::json::parse(readme.substr(start + 8, end - start - 8));
  // Without a lower bound, an empty list would pass the loop below with nothing checked.
  ASSERT_GE(examples.size(), 8u);
  for (const auto& entry : examples) {
    // Each entry is converted directly, not through a preset, so a failure carries its own error
    // instead of becoming a skipped line.
    const auto action = action_from_json(entry);
    EXPECT_TRUE(action) << entry.dump() << ": " << action.error();
  }
}
#endif

}  // namespace
}  // namespace gridlume
