// Cost of building LED messages.
#include <benchmark/benchmark.h>

#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"

namespace gridlume {
namespace {

void BM_BuildLedMessages64(benchmark::State& bench) {
  PadGrid grid;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      set_pad(grid, {std::uint8_t(row), std::uint8_t(col)},
              {PadMode::toggle(), {std::uint8_t(row * 30), std::uint8_t(col * 30), 200}});
  const LedEntries entries = all_led_entries(grid);
  // As the state sends them: built in place, one at a time.
  struct Discard : MidiOutput {
    SendResult send(std::span<const std::uint8_t> message) override {
      benchmark::DoNotOptimize(message.data());
      return SendResult::Sent;
    }
  } output;
  for (auto _ : bench) benchmark::DoNotOptimize(apc_mini_mk2_profile().send_leds(output, entries));
}
BENCHMARK(BM_BuildLedMessages64);

}  // namespace
}  // namespace gridlume
