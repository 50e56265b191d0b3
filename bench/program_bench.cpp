// The whole program as users run it (build/gridlume with its window, tray, watcher and MIDI
// input) on a private JACK server, Xvfb display and D-Bus session with a tray watcher, run
// through the wrappers as `make bench` does:
// - press → LED on the wire, next to a bare echo client measured in the same run;
// - idle CPU of the whole process (utime + stime from /proc, so ended threads count too):
//   no controller, connected with the window visible, connected and hidden in the tray;
// - JACK clients registered on the server during those idle periods.
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_midi.h"
#include "support/child_process.h"
#include "support/jack_server_events.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::from_environment;

// Each idle measure; GRIDLUME_BENCH_IDLE_SECONDS shortens it for a quick look.
std::chrono::seconds idle_period() {
  const std::string seconds = from_environment("GRIDLUME_BENCH_IDLE_SECONDS");
  return std::chrono::seconds(seconds.empty() ? 30 : std::stoi(seconds));
}

PressFigures echo_floor;

// CPU ticks (utime + stime) a process has used, from /proc/PID/stat.
long long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index)
    if (index == 14 || index == 15) ticks += std::stoll(field);
  return ticks;
}

// Percent of one core each process used over the same `period`.
std::vector<double> idle_cpu_percent(const std::vector<int>& pids, std::chrono::seconds period) {
  std::vector<long long> before;
  for (const int pid : pids) before.push_back(cpu_ticks(pid));
  std::this_thread::sleep_for(period);
  std::vector<double> percent;
  for (std::size_t i = 0; i < pids.size(); ++i)
    percent.push_back(100.0 * double(cpu_ticks(pids[i]) - before[i]) /
                      double(::sysconf(_SC_CLK_TCK)) / double(period.count()));
  return percent;
}

std::string visible_window() {
  auto [status, output] =
      testing::run_to_end({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Gridlume$"});
  return status == 0 ? output.substr(0, output.find('\n')) : "";
}

// Every pad Toggle, so every press changes one LED.
std::filesystem::path toggle_preset_home() {
  const auto home =
      std::filesystem::temp_directory_path() / ("gridlume-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Gridlume");
  std::string grid, modes;
  for (int row = 0; row < 8; ++row) {
    std::string colours, row_modes;
    for (int col = 0; col < 8; ++col) {
      colours += std::string(col ? "," : "") + "[255,90,0]";
      row_modes += std::string(col ? "," : "") + "\"Toggle\"";
    }
    grid += std::string(row ? "," : "") + "[" + colours + "]";
    modes += std::string(row ? "," : "") + "[" + row_modes + "]";
  }
  std::ofstream(home / "Gridlume" / "presets.json")
      << "[{\"name\":\"Bench\",\"grid\":[" << grid << "],\"modes\":[" << modes << "]}]";
  std::ofstream(home / "Gridlume" / "last_preset.txt") << "Bench";
  return home;
}

void BM_PressToLedBareEchoFloor(benchmark::State& bench) {
  testing::JackServerEvents server;
  BenchDevice device;
  EchoClient echo;
  std::this_thread::sleep_for(200ms);
  echo_floor = measure_presses(bench, device);
  bench.counters["xruns"] = server.xruns();
}
BENCHMARK(BM_PressToLedBareEchoFloor)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_WholeProgram(benchmark::State& bench) {
  const auto home = toggle_preset_home();
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  if (!tray_watcher.wait_for_line("watching", 10s)) return bench.SkipWithError("no tray watcher");
  testing::JackServerEvents server;
  if (!server.ok()) return bench.SkipWithError("no JACK server");
  ChildProcess program({from_environment("GRIDLUME_BIN")});
  std::string window;
  if (!testing::eventually([&] { return !(window = visible_window()).empty(); }, 15s))
    return bench.SkipWithError("no window");
  std::this_thread::sleep_for(3s);

  const int registered_at_start = server.registrations();
  const double no_controller = idle_cpu_percent({program.pid()}, idle_period())[0];
  const int registered_waiting = server.registrations() - registered_at_start;

  auto device = std::make_unique<BenchDevice>();
  // Connected and painted: the clear sequence, then the grid's two RGB messages.
  if (!device->wait_for_rgb(2, 10s)) return bench.SkipWithError("the program did not connect");
  std::this_thread::sleep_for(1s);
  const int xruns_before = server.xruns();
  const PressFigures presses = measure_presses(bench, *device);
  const int xruns = server.xruns() - xruns_before;

  // The floor of a connected program: a bare JACK MIDI client, measured alongside.
  ChildProcess bare_client({"/usr/bin/jack_midi_dump"});
  std::this_thread::sleep_for(2s);
  const int registered_connected = server.registrations();
  const auto visible = idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period());
  if (!testing::close_window(window, [] { return visible_window().empty(); }))
    return bench.SkipWithError("the window did not hide into the tray");
  std::this_thread::sleep_for(2s);
  const auto hidden = idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period());
  const int registered_in_steady_state = server.registrations() - registered_connected;

  bench.counters["p50_ratio"] = presses.p50_ms / echo_floor.p50_ms;
  bench.counters["p99_ratio"] = presses.p99_ms / echo_floor.p99_ms;
  bench.counters["cpu%_no_controller"] = no_controller;
  bench.counters["cpu%_visible"] = visible[0];
  bench.counters["cpu%_hidden"] = hidden[0];
  bench.counters["cpu%_bare_client"] = hidden[1];
  bench.counters["clients_waiting"] = registered_waiting;
  bench.counters["clients_connected"] = registered_in_steady_state;
  std::printf(
      "whole program: press->LED p50 %.2f ms (%.2fx the echo's %.2f), p99 %.2f ms (%.2fx the "
      "echo's %.2f), %d lost, %d xruns meanwhile\n"
      "idle CPU: %.3f %% no controller, %.3f %% connected and visible, %.3f %% hidden in the "
      "tray (of one core); a bare JACK MIDI client meanwhile: %.3f %%, %.3f %%\n"
      "JACK clients registered while idle: %d waiting for the controller, %d connected\n",
      presses.p50_ms, presses.p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, presses.p99_ms,
      presses.p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, presses.lost, xruns, no_controller,
      visible[0], hidden[0], visible[1], hidden[1], registered_waiting, registered_in_steady_state);
  for (const auto& line : program.lines()) std::printf("gridlume: %s\n", line.text.c_str());
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_WholeProgram)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridlume
