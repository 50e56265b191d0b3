// The whole program on the ALSA sequencer (the tests' user-space one, tests/alsa_seq), as users
// of a desktop without JACK run it: build/gridlume with its window hidden in the tray, a
// private Xvfb display and D-Bus session with a tray watcher, run through the wrappers as
// `make bench` does, against gridlume-sim's kind of controller (card 1's kernel client):
// - press → LED against a bare alsa-lib echo client through the same sequencer, also while a
//   program subscribes to "Gridlume" and leaves again 10 times a second (each is owed the 64
//   pad states);
// - idle CPU, connected and hidden, against a bare alsa-lib client blocked in poll (aseqdump),
//   and resident memory against that client beside a bare StatusNotifierItem (bench/bare_tray);
// - sequencer clients that start while it idles.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "bench_midi.h"
#include "bench_program.h"
#include "sim/seq_card.h"
#include "support/child_process.h"
#include "support/seq_peer.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::from_environment;

constexpr const char* CONTROL_PORT = "APC mini mk2:APC mini mk2 Control";
constexpr int PRESSES = 1000;

// The controller, counting the RGB SysEx it receives and when the last one came.
class Controller {
 public:
  Controller() {
    std::string error;
    card_ = SeqCard::open(
        {"APC mini mk2", {"APC mini mk2 Control", "APC mini mk2 Notes"}},
        [this](int, const std::vector<unsigned char>& message) { take(message); }, error);
    if (!card_) throw std::runtime_error(error);
  }
  void send(const std::vector<unsigned char>& message) { card_->send(message); }
  std::size_t rgb_received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::optional<Clock::time_point> rgb_arrival(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, wait, [&] { return received_ >= count; })) return std::nullopt;
    return last_;
  }

 private:
  void take(const std::vector<unsigned char>& message) {
    if (message.size() < 5 || message[0] != 0xF0 || message[4] != 0x24) return;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    ++received_;
    last_ = now;
    arrived_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t received_ = 0;
  Clock::time_point last_;
  std::unique_ptr<SeqCard> card_;  // last: its thread uses the fields above
};

// `PRESSES` presses of pad note 56 (a Toggle), each after the answer to the one before: the
// release of the one before goes first, and changes nothing.
RoundTrips measure_presses(Controller& controller) {
  return measure_round_trips(
      PRESSES, [&] { return controller.rgb_received(); },
      [&](int i) {
        if (i) controller.send({0x80, 56, 0x00});
        controller.send({0x90, 56, 0x7F});
      },
      [&](std::size_t before) { return controller.rgb_arrival(before + 1, 2s); });
}

// Another program that subscribes to `port` and leaves again, 10 times a second, while it
// lives. The sequencer (the tests' runs in one thread) carries every subscription's
// announcements, so the floor is measured beside the same.
class Subscribers {
 public:
  explicit Subscribers(std::string port)
      : thread_([this, port = std::move(port)] {
          while (!stop_) {
            testing::SeqPeer late("late", port, [](const auto&) {});
            subscribed_ += late.connected();
            std::this_thread::sleep_for(50ms);
            late.close();
            std::this_thread::sleep_for(50ms);
          }
        }) {}
  ~Subscribers() { stop(); }
  int stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return subscribed_;
  }

 private:
  std::atomic<bool> stop_{false};
  int subscribed_ = 0;
  std::thread thread_;
};

RoundTrips echo_floor, echo_floor_subscribers;

// The bare comparison: an alsa-lib client answering each Note On with a fixed 16-byte SysEx,
// from its reading thread, as soon as it has read it.
void BM_AlsaPressToLedBareEchoFloor(benchmark::State& bench) {
  Controller controller;
  testing::SeqPeer answer("echo", CONTROL_PORT);
  testing::SeqPeer echo("echo", CONTROL_PORT, [&](const std::vector<std::uint8_t>& message) {
    static const std::vector<std::uint8_t> led = {0xF0, 0x47, 0x7F, 0x4F, 0x24, 0x00, 0x08, 0x38,
                                                  0x38, 0x01, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xF7};
    if (message.size() == 3 && (message[0] & 0xF0) == 0x90) answer.send(led);
  });
  testing::SeqPeer states("echo states", "");  // a port others subscribe to, as to "Gridlume"
  if (!answer.connected() || !echo.connected()) return bench.SkipWithError("no echo client");
  for (auto _ : bench) {
    echo_floor = measure_presses(controller);
    Subscribers subscribers("echo states:out");
    echo_floor_subscribers = measure_presses(controller);
    bench.counters["subscribers"] = subscribers.stop();
  }
  bench.counters["p50_ms"] = echo_floor.p50_ms;
  bench.counters["p99_ms"] = echo_floor.p99_ms;
  bench.counters["p99_ms_subscribers"] = echo_floor_subscribers.p99_ms;
  bench.counters["lost"] = echo_floor.lost;
}
BENCHMARK(BM_AlsaPressToLedBareEchoFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AlsaWholeProgram(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-alsa-bench");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  struct RemoveHome {
    std::filesystem::path home;
    ~RemoveHome() { std::filesystem::remove_all(home); }
  } remove_home{home};
  ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  if (!tray_watcher.wait_for_line("watching", 10s)) return bench.SkipWithError("no tray watcher");
  ChildProcess program({from_environment("GRIDLUME_BIN"), "--hidden"});
  std::this_thread::sleep_for(2s);
  Controller controller;
  // Connected and painted: the clear sequence, then the grid's two RGB messages.
  if (!controller.rgb_arrival(2, 10s)) return bench.SkipWithError("the program did not connect");
  std::this_thread::sleep_for(1s);

  RoundTrips presses, beside_subscribers;
  for (auto _ : bench) {
    presses = measure_presses(controller);
    Subscribers subscribers("Gridlume:Gridlume");
    beside_subscribers = measure_presses(controller);
    bench.counters["subscribers"] = subscribers.stop();
  }

  // Idle, connected and hidden, next to a bare alsa-lib client blocked in poll; the
  // sequencer's announcements tell of any client that starts meanwhile.
  ChildProcess bare_client({"/usr/bin/aseqdump", "-p", "20:0"});
  testing::SeqPeer announcements("announcements", "System:Announce", [](const auto&) {});
  std::this_thread::sleep_for(2s);
  const int announced_before = announcements.events();
  const auto idle =
      idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period(std::chrono::seconds(20)));
  const double program_cpu = idle[0], bare_cpu = idle[1];
  const int announced = announcements.events() - announced_before;
  // Its memory there, against a bare StatusNotifierItem beside that bare client.
  ChildProcess bare_tray({BARE_TRAY});
  if (!bare_tray.wait_for_line("ready", 10s)) return bench.SkipWithError("no bare tray icon");
  std::this_thread::sleep_for(2s);
  const double program_mib = resident_mib(program.pid());
  const double floor_mib = resident_mib(bare_tray.pid()) + resident_mib(bare_client.pid());

  bench.counters["p50_ratio"] = presses.p50_ms / echo_floor.p50_ms;
  bench.counters["p99_ratio"] = presses.p99_ms / echo_floor.p99_ms;
  bench.counters["lost"] = presses.lost;
  bench.counters["p99_ratio_subscribers"] =
      beside_subscribers.p99_ms / echo_floor_subscribers.p99_ms;
  bench.counters["lost_subscribers"] = beside_subscribers.lost;
  bench.counters["cpu%_hidden"] = program_cpu;
  bench.counters["cpu%_bare_client"] = bare_cpu;
  bench.counters["announcements_idle"] = announced;
  bench.counters["rss_mib_hidden"] = program_mib;
  bench.counters["rss_ratio"] = program_mib / floor_mib;
  std::printf(
      "ALSA, whole program: press->LED p50 %.3f ms (%.2fx the bare echo's %.3f), p99 %.3f ms "
      "(%.2fx the echo's %.3f), %d of %d lost\n"
      "  beside a program subscribing and leaving 10 times a second: p50 %.3f ms, p99 %.3f ms "
      "(%.2fx the echo's %.3f beside the same), %d lost\n"
      "idle CPU, connected and hidden: %.3f %% of a core; a bare alsa-lib client in poll: %.3f %%\n"
      "sequencer announcements while idle (clients or ports that came or went): %d\n"
      "memory, started hidden in the tray and connected: %.1f MiB, %.2fx the floor of %.1f MiB "
      "(a bare tray icon and the bare alsa-lib client); %s\n",
      presses.p50_ms, presses.p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, presses.p99_ms,
      presses.p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, presses.lost, PRESSES,
      beside_subscribers.p50_ms, beside_subscribers.p99_ms,
      beside_subscribers.p99_ms / echo_floor_subscribers.p99_ms, echo_floor_subscribers.p99_ms,
      beside_subscribers.lost, program_cpu, bare_cpu, announced, program_mib,
      program_mib / floor_mib, floor_mib, gl_driver_mapped(program.pid()).c_str());
  if (presses.lost || beside_subscribers.lost) bench.SkipWithError("presses were not answered");
}
BENCHMARK(BM_AlsaWholeProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlume
