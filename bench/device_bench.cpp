// The device link on a real JACK server (run through tests/integration/with_jack.sh, as
// `make bench` does): press-to-LED latency next to a bare RtMidi echo client, and a flood of
// pad events. The simulated device lives in this process, on its own JACK clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <rtmidi/RtMidi.h>

#include "device/device_link.h"
#include "device/rtmidi_api.h"
#include "shared/shared_state.h"

namespace gridlume {
namespace {

using Clock = std::chrono::steady_clock;

// A device with a receiving and a sending virtual port, counting the RGB SysEx it receives.
class BenchDevice {
 public:
  BenchDevice()
      : receiver_(RtMidi::UNIX_JACK, "APC mini mk2"), sender_(RtMidi::UNIX_JACK, "APC mini mk2") {
    receiver_.ignoreTypes(false, true, true);
    receiver_.setCallback(&BenchDevice::receive, this);
    receiver_.openVirtualPort("midi_in");
    sender_.openVirtualPort("midi_out");
  }

  void send(std::vector<unsigned char> message) { sender_.sendMessage(&message); }

  // Waits until `count` RGB messages have arrived in total; false on timeout.
  bool wait_for_rgb(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return rgb_received_ >= count; });
  }
  std::size_t rgb_received() {
    std::lock_guard lock(mutex_);
    return rgb_received_;
  }

 private:
  static void receive(double, std::vector<unsigned char>* message, void* self) {
    auto* device = static_cast<BenchDevice*>(self);
    if (message->size() < 5 || (*message)[0] != 0xF0 || (*message)[4] != 0x24) return;
    std::lock_guard lock(device->mutex_);
    ++device->rgb_received_;
    device->arrived_.notify_all();
  }

  RtMidiIn receiver_;
  RtMidiOut sender_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t rgb_received_ = 0;
};

// The bare comparison: answers every Note On from the device with a fixed 16-byte SysEx.
class EchoClient {
 public:
  EchoClient() : input_(RtMidi::UNIX_JACK, "echo"), output_(RtMidi::UNIX_JACK, "echo") {
    open_by_name(output_, "APC mini mk2:midi_in");
    input_.setCallback(&EchoClient::receive, this);
    open_by_name(input_, "APC mini mk2-01:midi_out");
  }

 private:
  template <class Port>
  static void open_by_name(Port& port, const std::string& name) {
    for (unsigned i = 0; i < port.getPortCount(); ++i)
      if (port.getPortName(i) == name) return port.openPort(i, "echo");
    throw std::runtime_error("no port " + name);
  }
  static void receive(double, std::vector<unsigned char>* message, void* self) {
    static const std::vector<unsigned char> answer = {0xF0, 0x47, 0x7F, 0x4F, 0x24, 0x00,
                                                      0x08, 0x38, 0x38, 0x01, 0x7F, 0x00,
                                                      0x00, 0x00, 0x00, 0xF7};
    if (message->size() == 3 && ((*message)[0] & 0xF0) == 0x90)
      static_cast<EchoClient*>(self)->output_.sendMessage(&answer);
  }

  RtMidiIn input_;
  RtMidiOut output_;
};

// Sends `presses` Note Ons for pad note 56 one at a time, each after the previous answer.
void measure_presses(benchmark::State& bench, BenchDevice& device) {
  std::vector<double> samples;
  for (auto _ : bench) {
    const std::size_t before = device.rgb_received();
    const auto start = Clock::now();
    device.send({0x90, 56, 0x7F});
    if (!device.wait_for_rgb(before + 1, std::chrono::seconds(2))) {
      bench.SkipWithError("no answer within 2 s");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bench.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
    device.send({0x80, 56, 0x00});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // releases settle
  }
  std::sort(samples.begin(), samples.end());
  bench.counters["median_ms"] = samples[samples.size() / 2];
  bench.counters["p99_ms"] = samples[samples.size() * 99 / 100];
}

std::shared_ptr<SharedState> connected_state(MidiService& service, PadMode mode) {
  auto state = std::make_shared<SharedState>(InitialState{});
  std::vector<PadCell> all;
  for (std::uint8_t row = 0; row < 8; ++row)
    for (std::uint8_t col = 0; col < 8; ++col) all.push_back({row, col});
  state->set_modes(all, mode);
  state->set_colors(all, {255, 90, 0});
  auto link = DeviceLink::connect(service, state, [](const std::string&) {});
  if (!link) throw std::runtime_error(link.error().text());
  state->set_link(std::move(link).value());
  return state;
}

void BM_PressToLedGridlume(benchmark::State& bench) {
  quiet_midi_libraries();
  BenchDevice device;
  auto service = make_system_midi_service();
  auto state = connected_state(*service, PadMode::toggle());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the clear sequence pass
  measure_presses(bench, device);
  state->set_link(std::nullopt);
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
    PadGrid grid = state->grid_snapshot();
    for (const auto& row : grid.lit)
      for (bool lit : row)
        if (lit) bench.SkipWithError("a pad stayed lit");
  }
  state->set_link(std::nullopt);
}
BENCHMARK(BM_PadEventFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace gridlume
