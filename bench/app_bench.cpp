// CPU cost of one window frame (logic, layout and ImGui's draw lists), headless.
#include <benchmark/benchmark.h>

#include <chrono>

#include "editor/editor_app.h"
#include "editor/headless_gui.h"
#include "state/shared_state.h"

namespace gridlume {
namespace {

double five_presets_frame_us = 0;

// One frame of the window with `presets` stored, the list scrolled to its top. Its mean time
// lands in `mean_us`.
void frame_with_presets(benchmark::State& bench, std::vector<Preset> presets, double& mean_us) {
  testing::HeadlessGui gui;
  InitialState initial;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      set_pad(initial.grid, {std::uint8_t(row), std::uint8_t(col)},
              {(row + col) % 2 ? PadMode::toggle() : PadMode::radio(std::uint8_t(row)),
               {std::uint8_t(row * 32), std::uint8_t(col * 32), 200}});
  initial.presets = std::move(presets);
  auto state = std::make_shared<SharedState>(initial);
  EditorApp app(state, nullptr, NoticeReader(state->notices()), state->engine().grid_snapshot(),
                gui.fonts);
  gui.click(app, {300, 200});
  gui.move_to({500, 300});
  testing::FakeFrame answers;
  const auto start = std::chrono::steady_clock::now();
  std::int64_t frames = 0;
  for (auto _ : bench) {
    gui.frame(app, answers);
    ++frames;
  }
  mean_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      double(std::max<std::int64_t>(frames, 1));
}

std::vector<Preset> named_presets(std::size_t count) {
  std::vector<Preset> presets;
  for (std::size_t i = 0; i < count; ++i)
    presets.push_back({"Preset " + std::to_string(i), {{{255, 0, 0}}}, {{PadMode::toggle()}}});
  return presets;
}

void BM_FrameLayout(benchmark::State& bench) {
  frame_with_presets(bench, named_presets(5), five_presets_frame_us);
}
BENCHMARK(BM_FrameLayout)->Unit(benchmark::kMicrosecond);

// 100 000 presets, the first with a 1 000 000-character name: as cheap as five, within 2x.
void BM_FrameLayoutHugePresetList(benchmark::State& bench) {
  std::vector<Preset> presets = named_presets(100'000);
  presets.front().name = std::string(1'000'000, 'W');
  double mean_us = 0;
  frame_with_presets(bench, std::move(presets), mean_us);
  bench.counters["ratio_to_5_presets"] = mean_us / five_presets_frame_us;
}
BENCHMARK(BM_FrameLayoutHugePresetList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gridlume
