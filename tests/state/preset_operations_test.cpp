/*
 * Drives preset saving, removal, applying and start-up restoring against real files in a temporary
 * data home. The tests change presets through SharedState or call the file functions directly,
 * then compare what is in memory with what load_presets() or the raw bytes give back. Tests about
 * loading write presets.json or last_preset.txt first, because a state takes its presets when it
 * is built. The later tests damage presets.json and check that its exact bytes survive beside the
 * new file.
 */
#include <gtest/gtest.h>

#include "presets/preset_files.h"
#include "presets/preset_json.h"
#include "state/shared_state.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

using testing::read_bytes;
using testing::write_bytes;

std::vector<std::string> names(const std::vector<Preset>& presets) {
  std::vector<std::string> result;
  for (const Preset& preset : presets) result.push_back(preset.name);
  return result;
}

// The colours and the modes each hold one row of one entry, so a test only has to look at pad (0,
// 0).
Preset one_pad_preset(std::string name, PadColor color) {
  return {std::move(name), {{color}}, {{PadMode::toggle()}}};
}

class PresetOperationsTest : public ::testing::Test {
 protected:
  // Declared before the state, so it is constructed first and destroyed last: the state never
  // outlives the temporary folder it saves into.
  testing::TempDataHome home;
  // Built from an empty InitialState and not from disk, so each test starts with no presets and no
  // active name.
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
};

TEST_F(PresetOperationsTest, SavingAnExistingNameReplacesItAndMovesItToTheEnd) {
  ASSERT_TRUE(state->presets().save(one_pad_preset("A", {1, 1, 1})));
  ASSERT_TRUE(state->presets().save(one_pad_preset("B", {2, 2, 2})));
  // Created after the two preparing saves, so that the notice taken below speaks for the replacing
  // save.
  testing::TrayNotices tray(*state);
  ASSERT_TRUE(state->presets().save(one_pad_preset("A", {3, 3, 3})));

  EXPECT_EQ(names(state->presets().list()), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(state->presets().list()[1].grid[0][0], (PadColor{3, 3, 3}));
  // The file must agree with memory in order as well as content: B first, then the new A.
  EXPECT_EQ(load_presets(), state->presets().list());
  EXPECT_TRUE(tray.take(*state));
  EXPECT_EQ(state->presets().active(), std::nullopt) << "the caller sets the active name";
}

TEST_F(PresetOperationsTest, FailedSaveKeepsThePresetInMemoryWithoutMarkingTheTray) {
  // A directory standing where the file belongs makes the write fail, and the child inside keeps
  // it from being replaced as an empty directory could be.
  std::filesystem::create_directories(home.folder() / "presets.json" / "x");
  testing::TrayNotices tray(*state);
  const Status saved = state->presets().save(one_pad_preset("A", {1, 1, 1}));
  ASSERT_FALSE(saved);
  testing::expect_os_error(saved.error(), "", "Is a directory (os error 21)",
                           testing::WINDOWS_ACCESS_DENIED);
  // The list is changed even though the write failed, so the preset stays usable for this session;
  // only the tray notice depends on success.
  EXPECT_EQ(names(state->presets().list()), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(tray.take(*state));
}

TEST_F(PresetOperationsTest, DeletingTheActivePresetClearsTheNameButNotThePads) {
  const Preset a = one_pad_preset("A", {200, 0, 0});
  ASSERT_TRUE(state->presets().save(a));
  ASSERT_TRUE(state->presets().save(one_pad_preset("B", {0, 0, 9})));
  state->presets().apply(a);
  testing::TrayNotices tray(*state);

  ASSERT_TRUE(state->presets().remove("A"));
  EXPECT_EQ(names(state->presets().list()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(names(load_presets()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(state->presets().active(), std::nullopt);
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].color, (PadColor{200, 0, 0}));
  // Removal leaves the recorded name alone. At the next start "A" matches no preset, which the
  // start-up test below covers with "Gone".
  EXPECT_EQ(read_bytes(home.folder() / "last_preset.txt"), "A");
  EXPECT_TRUE(tray.take(*state));

  // Removing an unknown name counts as success and leaves the file equal to the list in memory,
  // which still holds B.
  ASSERT_TRUE(state->presets().remove("missing"));
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), presets_to_json(state->presets().list()));
}

TEST_F(PresetOperationsTest, DeletingADuplicatedNameRemovesEveryCopy) {
  // The two copies of A differ on purpose: the first has an empty grid, the second colours pad (0,
  // 0) as 1, 1, 1, so the restored grid tells which one was chosen.
  write_bytes(home.folder() / "presets.json",
              R"([{"name":"A","grid":[]},{"name":"B","grid":[]},{"name":"A","grid":[[[1,1,1]]]}])");
  auto loaded = std::make_shared<SharedState>(restore_initial_state(load_presets(), "A"));
  EXPECT_EQ(loaded->engine().grid_snapshot(), PadGrid{})
      << "the first preset of that name is restored";
  ASSERT_TRUE(loaded->presets().remove("A"));
  // Both copies go in one call. B was read without modes and is written back with an empty list.
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), R"([{"name":"B","grid":[],"modes":[]}])");
}

TEST_F(PresetOperationsTest, ApplyReplacesTheGridUnlitRepaintsEveryLedAndRecordsTheName) {
  auto sent = std::make_shared<testing::SentMessages>();
  auto repaint = std::make_shared<testing::CountingRepaint>();
  state->engine().outputs().set_link(testing::recording_link(sent));
  state->notices().set_repaint_handle(repaint);
  const PadCell cell[] = {{0, 0}};
  state->engine().set_modes(cell, PadMode::toggle());
  state->engine().pad_event(0, 0, true);
  // Lighting the toggle pad already sent messages, so they and the repaint count are cleared; what
  // follows is due to the apply alone.
  sent->take();
  repaint->count = 0;

  state->presets().apply(one_pad_preset("Night", {255, 255, 255}));

  const PadGrid grid = state->engine().grid_snapshot();
  EXPECT_FALSE(grid.lit[0][0]);
  EXPECT_EQ(grid.pads[0][0], (Pad{PadMode::toggle(), {255, 255, 255}}));
  const auto messages = sent->take();
  // The preset names a single pad, yet two messages go out: the whole grid is sent again, not just
  // the difference.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].size(), 264u);
  EXPECT_EQ(state->presets().active(), "Night");
  EXPECT_EQ(load_last_preset(), "Night");
  // Clearing the lit pad, changing colours and setting the name together ask for one repaint.
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(PresetOperationsTest, StartUpRestoresOnlyAnExactlyMatchingName) {
  const Preset live = one_pad_preset("Live", {9, 8, 7});
  ASSERT_TRUE(save_presets(std::vector<Preset>{live}));
  struct Case {
    std::string last_preset_file;
    bool restored;
  };
  // Whitespace around the stored name is ignored, so " Live\r\n" matches, but case counts, so
  // "live" does not.
  const Case cases[] = {
      {"Live", true}, {" Live\r\n", true}, {"live", false}, {"Gone", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_preset_file);
    write_bytes(home.folder() / "last_preset.txt", c.last_preset_file);
    // Both files must be in place before this call, which reads them to build the state.
    const auto restored = SharedState::create();
    // The presets load whether or not the last name matches; a mismatch costs only the active name
    // and the grid.
    EXPECT_EQ(restored->presets().list(), std::vector<Preset>{live});
    EXPECT_EQ(restored->presets().active(),
              c.restored ? std::optional<std::string>("Live") : std::nullopt);
    EXPECT_EQ(restored->engine().grid_snapshot(), c.restored ? live.to_grid() : PadGrid{});
    EXPECT_FALSE(restored->engine().outputs().connected());
  }
}

// A damaged file reads as no presets, but the save that follows never destroys it: its bytes
// are kept beside it first.
// The preset files kept aside in `folder`.
std::vector<std::filesystem::path> kept_aside(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> kept;
  // Only the prefix is compared, since the rest of the name differs from one kept file to the
  // next.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("presets.json.damaged-"))
      kept.push_back(entry.path());
  return kept;
}

TEST(DamagedPresetFile, IsKeptBesideItBeforeTheFirstSave) {
  // Ten well-formed presets with the closing bracket left off, so each case below can add its own
  // ending to an otherwise readable file.
  std::string ten = "[";
  for (int i = 0; i < 10; ++i)
    ten += std::string(i ? "," : "") + R"({"name":"P)" + std::to_string(i) +
           R"(","grid":[[[1,2,3]]]})";
  // The bytes are std::string because one case ends in a NUL, which a plain literal would lose on
  // conversion.
  const std::pair<const char*, std::string> damages[] = {
      {"trailing comma", ten + ",]"},
      {"radio group out of range", ten + R"(,{"name":"R","grid":[],"modes":[[{"Radio":256}]]}])"},
      {"byte-order mark", "\xEF\xBB\xBF" + ten + "]"},
      {"Latin-1 name", ten + ",{\"name\":\"caf\xE9\",\"grid\":[]}]"},
      {"truncated", ten.substr(0, ten.size() / 2)},
      {"NUL", ten + "]" + std::string(1, '\0')},
  };
  for (const auto& [what, bytes] : damages) {
    SCOPED_TRACE(what);
    testing::TempDataHome home;
    write_bytes(home.folder() / "presets.json", bytes);
    const auto state = SharedState::create();
    // One bad spot discards all ten presets; none of them is loaded on its own.
    ASSERT_TRUE(state->presets().list().empty()) << "a damaged file reads as no presets";
    const Status saved = state->presets().save(one_pad_preset("New", {9, 9, 9}));
    ASSERT_TRUE(saved) << saved.error();

    EXPECT_EQ(names(load_presets()), std::vector<std::string>{"New"});
    const std::vector<std::filesystem::path> kept = kept_aside(home.folder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_bytes(kept[0]), bytes);
    // By now presets.json is readable again, so this save has nothing to set aside.
    ASSERT_TRUE(state->presets().save(one_pad_preset("Newer", {8, 8, 8})));
    // The two entries are presets.json and the kept copy, so a save leaves no temporary file
    // behind either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.folder()), {}), 2)
        << "kept once, not again";
  }
}

// Damaged after start-up by someone else, or only briefly unreadable at start-up: kept all the
// same, under a name that never overwrites an earlier one; a missing file is not damaged.
TEST(DamagedPresetFile, KeptWhateverHappenedSinceStartUpAndNeverOverwritten) {
  testing::TempDataHome home;
  std::vector<std::string> lines;
  const LogSink log = [&](const std::string& line) { lines.push_back(line); };
  const Preset preset = one_pad_preset("A", {1, 1, 1});
  ASSERT_TRUE(save_presets({&preset, 1}, false, log));
  EXPECT_TRUE(lines.empty()) << "a missing file is not damaged";
  // The flag alone is enough: the file on disk is well-formed here, yet it is still set aside.
  ASSERT_TRUE(save_presets({&preset, 1}, true, log));  // unreadable when it was loaded
  write_bytes(home.folder() / "presets.json", "[{");   // damaged by hand meanwhile
  // Here the flag is false, so the damage is found by looking at the file at the time of saving.
  ASSERT_TRUE(save_presets({&preset, 1}, false, log));
  ASSERT_TRUE(save_presets({&preset, 1}, false, log));
  // Of the four saves, only the second and third set a file aside; the first found none and the
  // fourth found a good one.
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines)
    EXPECT_TRUE(
        line.starts_with("presets: kept the unreadable presets.json as presets.json.damaged-"))
        << line;
  EXPECT_NE(lines[0], lines[1]);
  // The log line ends with the kept file's name, so the text after the last space is that name.
  // The second line belongs to the save that met the damaged bytes.
  EXPECT_EQ(read_bytes(home.folder() / lines[1].substr(lines[1].rfind(' ') + 1)), "[{");
}

// A preset file with an action entry that cannot be read: the rest loads, the applied preset
// brings its actions to the pads, and the file as written is kept aside before the first save
// would drop the entry.
TEST(PresetActions, AnEntrySkippedKeepsTheFileAsideAndTheRestIsApplied) {
  testing::TempDataHome home;
  // The first action has "beep", which cannot be read, while the second is valid; a bad action
  // loses only itself, not its preset.
  const std::string bytes =
      R"([{"name":"Stream","grid":[],"actions":[{"pad":[0,0],"on":"press","beep":1},)"
      R"({"pad":[0,1],"on":"lit","keys":"ctrl+m"}]}])";
  write_bytes(home.folder() / "presets.json", bytes);
  const auto state = SharedState::create();
  ASSERT_EQ(names(state->presets().list()), std::vector<std::string>{"Stream"});
  state->presets().apply(state->presets().list()[0]);
  const std::vector<PadAction> kept = {{{0, 1}, ActionTrigger::Lit, KeysAction{"ctrl+m"}}};
  EXPECT_EQ(state->engine().actions().list(), kept);

  ASSERT_TRUE(state->presets().save(one_pad_preset("New", {9, 9, 9})));
  const std::vector<std::filesystem::path> aside = kept_aside(home.folder());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_bytes(aside[0]), bytes);
  // Stream is still at index 0 because a new preset goes to the end of the list.
  EXPECT_EQ(load_presets()[0].actions, kept) << "what was read is saved";
}

}  // namespace
}  // namespace gridlume
