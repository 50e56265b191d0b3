/*
 * Runs saving, deleting, applying and restoring presets against real files in a temporary data
 * folder, and compares the list in memory with what was written. A change goes through
 * SharedState, which updates its list, writes presets.json and marks the tray; applying a preset
 * also records its name in last_preset.txt, which the next start reads. Tests clear the tray flag
 * and drain recorded messages after their setup, so that the checks see only the step under test.
 */
#include <gtest/gtest.h>

#include "presets/preset_files.h"
#include "presets/preset_json.h"
#include "shared/shared_state.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// Keeps order and duplicates, so a comparison also shows where a preset ended up.
std::vector<std::string> names(const std::vector<Preset>& presets) {
  std::vector<std::string> result;
  for (const Preset& preset : presets) result.push_back(preset.name);
  return result;
}

// The grid has a single row with a single pad; the preset says nothing about the other 63.
Preset one_pad_preset(std::string name, PadColor color) {
  return {std::move(name), {{color}}, {{PadMode::toggle()}}};
}

class PresetOperationsTest : public ::testing::Test {
 protected:
  // Declared before the state, so the folder exists when the state is built and is removed only
  // after the state's own reference is gone.
  testing::TempDataHome home;
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
};

TEST_F(PresetOperationsTest, SavingAnExistingNameReplacesItAndMovesItToTheEnd) {
  ASSERT_TRUE(state->save_preset(one_pad_preset("A", {1, 1, 1})));
  ASSERT_TRUE(state->save_preset(one_pad_preset("B", {2, 2, 2})));
  // The earlier saves set the flag; clearing it shows that replacing a preset sets it as well.
  state->tray_dirty = false;
  ASSERT_TRUE(state->save_preset(one_pad_preset("A", {3, 3, 3})));

  EXPECT_EQ(names(state->preset_list()), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(state->preset_list()[1].grid[0][0], (PadColor{3, 3, 3}));
  EXPECT_EQ(load_presets(), state->preset_list());
  EXPECT_TRUE(state->tray_dirty);
  EXPECT_EQ(state->active_preset(), std::nullopt) << "the caller sets the active name";
}

TEST_F(PresetOperationsTest, FailedSaveKeepsThePresetInMemoryWithoutMarkingTheTray) {
  // A directory that is not empty takes the file's place, so writing presets.json must fail.
  std::filesystem::create_directories(home.folder() / "presets.json" / "x");
  const Status saved = state->save_preset(one_pad_preset("A", {1, 1, 1}));
  ASSERT_FALSE(saved);
  testing::expect_os_error(saved.error(), "", "Is a directory (os error 21)",
                           testing::WINDOWS_ACCESS_DENIED);
  // The list is changed even though writing failed, so the preset stays usable in this run; the
  // tray flag depends on success.
  EXPECT_EQ(names(state->preset_list()), (std::vector<std::string>{"A"}));
  EXPECT_FALSE(state->tray_dirty);
}

TEST_F(PresetOperationsTest, DeletingTheActivePresetClearsTheNameButNotThePads) {
  const Preset a = one_pad_preset("A", {200, 0, 0});
  ASSERT_TRUE(state->save_preset(a));
  ASSERT_TRUE(state->save_preset(one_pad_preset("B", {0, 0, 9})));
  state->apply_preset(a);
  state->tray_dirty = false;

  ASSERT_TRUE(state->delete_preset("A"));
  EXPECT_EQ(names(state->preset_list()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(names(load_presets()), (std::vector<std::string>{"B"}));
  EXPECT_EQ(state->active_preset(), std::nullopt);
  EXPECT_EQ(state->grid_snapshot().pads[0][0].color, (PadColor{200, 0, 0}));
  // The recorded name outlives its preset. At the next start it matches nothing, so no preset is
  // restored.
  EXPECT_EQ(read_bytes(home.folder() / "last_preset.txt"), "A");
  EXPECT_TRUE(state->tray_dirty);

  // Deleting an unknown name counts as success and leaves file and list in agreement.
  ASSERT_TRUE(state->delete_preset("missing"));
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), presets_to_json(state->preset_list()));
}

TEST_F(PresetOperationsTest, DeletingADuplicatedNameRemovesEveryCopy) {
  // The two presets named A differ: the first has an empty grid, the second colours pad (0, 0).
  // The restored grid therefore shows which one was chosen.
  write_bytes(home.folder() / "presets.json",
              R"([{"name":"A","grid":[]},{"name":"B","grid":[]},{"name":"A","grid":[[[1,1,1]]]}])");
  auto loaded = std::make_shared<SharedState>(restore_initial_state(load_presets(), "A"));
  EXPECT_EQ(loaded->grid_snapshot(), PadGrid{}) << "the first preset of that name is restored";
  ASSERT_TRUE(loaded->delete_preset("A"));
  EXPECT_EQ(read_bytes(home.folder() / "presets.json"), R"([{"name":"B","grid":[],"modes":[]}])");
}

TEST_F(PresetOperationsTest, ApplyReplacesTheGridUnlitRepaintsEveryLedAndRecordsTheName) {
  auto sent = std::make_shared<testing::SentMessages>();
  auto repaint = std::make_shared<testing::CountingRepaint>();
  state->set_link(testing::recording_link(sent));
  state->set_repaint_handle(repaint);
  const PadCell cell[] = {{0, 0}};
  state->set_modes(cell, PadMode::toggle());
  // Lights the pad, so that applying the preset has a lit state to clear.
  state->pad_event(0, 0, true);
  sent->take();
  repaint->count = 0;

  state->apply_preset(one_pad_preset("Night", {255, 255, 255}));

  const PadGrid grid = state->grid_snapshot();
  EXPECT_FALSE(grid.lit[0][0]);
  EXPECT_EQ(grid.pads[0][0], (Pad{PadMode::toggle(), {255, 255, 255}}));
  const auto messages = sent->take();
  ASSERT_EQ(messages.size(), 2u);
  // A header of 7 bytes, 32 pads of 8 bytes each and one end byte: 7 + 256 + 1 = 264. Two such
  // messages cover all 64 pads.
  EXPECT_EQ(messages[0].size(), 264u);
  EXPECT_EQ(state->active_preset(), "Night");
  EXPECT_EQ(load_last_preset(), "Night");
  EXPECT_EQ(repaint->count, 1);
}

TEST_F(PresetOperationsTest, StartUpRestoresOnlyAnExactlyMatchingName) {
  const Preset live = one_pad_preset("Live", {9, 8, 7});
  ASSERT_TRUE(save_presets(std::vector<Preset>{live}));
  struct Case {
    std::string last_preset_file;
    bool restored;
  };
  // Whitespace around the name, such as a line end, is ignored, but case counts. An unknown or
  // empty name restores nothing.
  const Case cases[] = {
      {"Live", true}, {" Live\r\n", true}, {"live", false}, {"Gone", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_preset_file);
    write_bytes(home.folder() / "last_preset.txt", c.last_preset_file);
    // A new state per case reads both files afresh, so no case inherits the grid or name of the
    // one before.
    const auto restored = SharedState::create();
    EXPECT_EQ(restored->preset_list(), std::vector<Preset>{live});
    EXPECT_EQ(restored->active_preset(),
              c.restored ? std::optional<std::string>("Live") : std::nullopt);
    EXPECT_EQ(restored->grid_snapshot(), c.restored ? live.to_grid() : PadGrid{});
    EXPECT_FALSE(restored->connected);
  }
}

}  // namespace
}  // namespace gridlume
