// Cost of building LED messages.
#include <benchmark/benchmark.h>

#include "grid/led_messages.h"

namespace gridlume {
namespace {

void BM_BuildLedMessages64(benchmark::State& bench) {
  PadGrid grid;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      set_pad(grid, {std::uint8_t(row), std::uint8_t(col)},
              {PadMode::toggle(), {std::uint8_t(row * 30), std::uint8_t(col * 30), 200}});
  const std::vector<LedEntry> entries = all_led_entries(grid);
  for (auto _ : bench) benchmark::DoNotOptimize(build_led_messages(entries));
}
BENCHMARK(BM_BuildLedMessages64);

}  // namespace
}  // namespace gridlume
