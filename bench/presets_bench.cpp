// Loading and saving a preset file of 1000 presets (about 1.5 MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "presets/preset_files.h"
#include "presets/preset_json.h"

namespace gridlume {
namespace {

// Builds the same presets on each call, so the load and save figures work on identical data.
std::vector<Preset> thousand_presets() {
  std::vector<Preset> presets;
  for (int i = 0; i < 1000; ++i) {
    PadGrid grid;
    for (int row = 0; row < GRID_SIZE; ++row)
      for (int col = 0; col < GRID_SIZE; ++col) {
        // Shifts the four modes by one per pad and per preset: preset 1, row 2, column 3 gives 6 %
        // 4 = 2, a Toggle.
        const int mode = (i + row + col) % 4;
        const PadMode modes[] = {PadMode::static_mode(), PadMode::momentary(), PadMode::toggle(),
                                 PadMode::radio(std::uint8_t(row))};
        // The casts wrap modulo 256, which varies the colours between presets: preset 100, column
        // 0 gives 700, stored as 188.
        set_pad(grid, {std::uint8_t(row), std::uint8_t(col)},
                {modes[mode], {std::uint8_t(i * 7 + col * 31), std::uint8_t(row * 37), 255}});
      }
    presets.push_back(Preset::from_grid("Preset number " + std::to_string(i), grid));
  }
  return presets;
}

// A private data folder for the benchmark run.
struct BenchDataHome {
  BenchDataHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gridlume-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    root = ::mkdtemp(pattern.data());
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~BenchDataHome() { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

void BM_LoadPresets1000(benchmark::State& bench) {
  // Declared before anything is saved, so the variable is already set; its destructor removes the
  // folder on return.
  BenchDataHome home;
  const std::vector<Preset> presets = thousand_presets();
  (void)save_presets(presets);
  bench.counters["file_bytes"] = double(std::filesystem::file_size(presets_path()));
  for (auto _ : bench) {
    const std::vector<Preset> loaded = load_presets();
    // Compares the number of presets only, not their contents.
    if (loaded.size() != presets.size()) bench.SkipWithError("load lost presets");
  }
}
BENCHMARK(BM_LoadPresets1000)->Unit(benchmark::kMillisecond);

void BM_SavePresets1000(benchmark::State& bench) {
  BenchDataHome home;
  const std::vector<Preset> presets = thousand_presets();
  for (auto _ : bench)
    if (!save_presets(presets)) bench.SkipWithError("save failed");
}
// Wall-clock time, so that waiting on the disk counts too, which CPU time would leave out.
BENCHMARK(BM_SavePresets1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace gridlume
