// CPU cost of one window frame (logic, layout and ImGui's draw lists), headless.
#include <benchmark/benchmark.h>

#include "app/editor_app.h"
#include "app/headless_gui.h"

namespace gridlume {
namespace {

void BM_FrameLayout(benchmark::State& bench) {
  testing::HeadlessGui gui;
  InitialState initial;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      set_pad(initial.grid, {std::uint8_t(row), std::uint8_t(col)},
              {(row + col) % 2 ? PadMode::toggle() : PadMode::radio(std::uint8_t(row)),
               {std::uint8_t(row * 32), std::uint8_t(col * 32), 200}});
  auto state = std::make_shared<SharedState>(initial);
  EditorApp app(state, std::make_shared<std::atomic<bool>>(false), nullptr, 0, state->grid_snapshot(),
                gui.fonts);
  gui.click(app, {300, 200});
  gui.move_to({500, 300});
  testing::FakeFrame answers;
  for (auto _ : bench) gui.frame(app, answers);
}
BENCHMARK(BM_FrameLayout)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
