// The device link on a real JACK server (run through tests/integration/with_jack.sh, as
// `make bench` does): press-to-LED latency next to a bare RtMidi echo client, and a flood of
// pad events. The simulated device lives in this process, on its own JACK clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

#include "bench_midi.h"
#include "device/device_link.h"
#include "device/midi_service.h"
#include "state/input_routers.h"
#include "state/shared_state.h"

namespace gridlume {
namespace {

std::shared_ptr<SharedState> connected_state(MidiService& service, PadMode mode) {
  auto state = std::make_shared<SharedState>(InitialState{});
  std::vector<PadCell> all;
  for (std::uint8_t row = 0; row < 8; ++row)
    for (std::uint8_t col = 0; col < 8; ++col) all.push_back({row, col});
  state->engine().set_modes(all, mode);
  state->engine().set_colors(all, {255, 90, 0});
  auto link =
      DeviceLink::connect(service, apc_mini_mk2_profile(),
                          std::make_shared<ControllerRouter>(*state), [](const std::string&) {});
  if (!link) throw std::runtime_error(link.error().text());
  state->engine().outputs().set_link(std::move(link).value());
  return state;
}

void BM_PressToLedGridlume(benchmark::State& bench) {
  quiet_midi_libraries();
  BenchDevice device;
  auto service = make_system_midi_service();
  auto state = connected_state(*service, PadMode::toggle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the clear sequence pass
  measure_presses(bench, device);
  state->engine().outputs().set_link(std::nullopt);
}
BENCHMARK(BM_PressToLedGridlume)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PressToLedBareEcho(benchmark::State& bench) {
  BenchDevice device;
  EchoClient echo;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  measure_presses(bench, device);
}
BENCHMARK(BM_PressToLedBareEcho)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// 5000 pad events a second for 10 s on Momentary pads: every event changes a pad, so every
// event must come back as exactly one LED message, and the device must end equal to the grid.
void BM_PadEventFlood(benchmark::State& bench) {
  constexpr int EVENTS_PER_SECOND = 5000;
  constexpr int SECONDS = 10;
  BenchDevice device;
  auto service = make_system_midi_service();
  auto state = connected_state(*service, PadMode::momentary());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto _ : bench) {
    const std::size_t before = device.rgb_received();
    const auto start = Clock::now();
    const int total = EVENTS_PER_SECOND * SECONDS;
    for (int i = 0; i < total; ++i) {
      const unsigned char note = static_cast<unsigned char>((i / 2) % 64);
      device.send({static_cast<unsigned char>(i % 2 ? 0x80 : 0x90), note, 0x7F});
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(1'000'000 / EVENTS_PER_SECOND) * (i + 1));
    }
    const bool all_answered = device.wait_for_rgb(before + total, std::chrono::seconds(10));
    bench.counters["events"] = total;
    bench.counters["lost"] =
        double(before + total - std::min(before + total, device.rgb_received()));
    if (!all_answered) bench.SkipWithError("events were lost");
    PadGrid grid = state->engine().grid_snapshot();
    for (const auto& row : grid.lit)
      for (bool lit : row)
        if (lit) bench.SkipWithError("a pad stayed lit");
  }
  state->engine().outputs().set_link(std::nullopt);
}
BENCHMARK(BM_PadEventFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace gridlume
