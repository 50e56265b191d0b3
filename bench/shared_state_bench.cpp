// Hot paths of the shared state: a pad press from the controller and the window's snapshot.
#include <benchmark/benchmark.h>

#include "state/shared_state.h"
#include "support/fakes.h"

namespace gridlume {
namespace {

void BM_PadEventRadio(benchmark::State& bench) {
  SharedState state{InitialState{}};
  auto sent = std::make_shared<testing::SentMessages>();
  state.engine().outputs().set_link(testing::recording_link(sent));
  const PadCell group[] = {{0, 0}, {0, 1}, {3, 3}, {7, 7}};
  state.engine().set_modes(group, PadMode::radio(2));
  state.engine().set_colors(group, {255, 64, 0});
  int next = 0;
  for (auto _ : bench) {
    const PadCell cell = group[next++ % 4];
    state.engine().pad_event(cell.row, cell.col, true);
    if (next % 1024 == 0) sent->take();
  }
}
BENCHMARK(BM_PadEventRadio);

void BM_GridSnapshot(benchmark::State& bench) {
  SharedState state{InitialState{}};
  for (auto _ : bench) benchmark::DoNotOptimize(state.engine().grid_snapshot());
}
BENCHMARK(BM_GridSnapshot);

}  // namespace
}  // namespace gridlume
