// A process killed at any moment while saving leaves a complete preset file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "presets/preset_files.h"
#include "presets/preset_json.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

// Fills all 64 pads with the same radio group and colour taken from shade, so two lists with
// different shades differ in content as well as in length.
std::vector<Preset> many_presets(int count, std::uint8_t shade) {
  std::vector<Preset> presets;
  PadGrid grid;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      set_pad(grid, {std::uint8_t(row), std::uint8_t(col)}, {PadMode::radio(shade), {shade, 1, 2}});
  for (int i = 0; i < count; ++i)
    presets.push_back(Preset::from_grid("preset " + std::to_string(i), grid));
  return presets;
}

TEST(CrashSafety, KilledSaverAlwaysLeavesACompleteList) {
  testing::TempDataHome home;
  const std::vector<Preset> small = many_presets(1, 10);
  const std::vector<Preset> large = many_presets(300, 20);  // about half a megabyte
  // Puts a complete file in place first, so a child killed before its first save ends still leaves
  // something to read.
  ASSERT_TRUE(save_presets(small));
  std::mt19937 random(20261215);

  for (int round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot run the parent's checks. Round i = 0 saves
      // the large list, i = 1 the small one.
      for (unsigned i = 0;; ++i) (void)save_presets(i % 2 ? small : large);
    }
    // Waits 1000 to 30999 microseconds, so kills land at varied points.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 30000));
    ::kill(child, SIGKILL);
    // Reaps the child, which has then surely stopped writing before the read.
    int status = 0;
    ::waitpid(child, &status, 0);

    const auto read = presets_from_json(testing::read_bytes(home.folder() / "presets.json"));
    ASSERT_TRUE(read) << "round " << round << ": torn file";
    ASSERT_TRUE(read.value() == small || read.value() == large) << "round " << round;
  }
}

}  // namespace
}  // namespace gridlume
