// The whole program as users run it (build/gridlume with its window, tray, watcher and MIDI
// input) on a private JACK server, Xvfb display and D-Bus session with a tray watcher, run
// through the wrappers as `make bench` does:
// - press → LED on the wire, and press → pad state at another client on the port
//   "Gridlume", next to a bare echo client measured in the same run;
// - press → LED with a Launchpad X instead, against the same echo;
// - another program's feedback → LED at the controller, and a fader moved on the controller →
//   that program, next to the same echo;
// - idle CPU of the whole process (utime + stime from /proc, so ended threads count too):
//   no controller, connected with the window visible, connected and hidden in the tray;
// - JACK clients registered on the server during those idle periods;
// - the same idle figures with nothing forwarded to other programs, as their floor;
// - with an action on every pad: press → LED against the same echo, press → OSC action sent
//   (at a receiver here), press → program started (a probe that says so at once);
// - hidden in the tray from the start (--hidden) and connected: resident memory against a bare
//   StatusNotifierItem process plus a bare JACK MIDI client on the same server;
// - with lights that move: press → LED while the other 63 pads pulse, against the same echo;
//   with all 64 pulsing, the bytes a second the controller receives and the idle CPU hidden
//   in the tray, beside a bare JACK MIDI client.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <jack/jack.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench_midi.h"
#include "bench_program.h"
#include "support/child_process.h"
#include "support/jack_server_events.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::from_environment;

PressFigures echo_floor;

// The part of it that is JACK's shared memory (its mappings under /dev/shm/jack), in MiB.
double jack_shared_mib(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
  double kib = 0;
  bool jack = false;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/dev/shm/jack") != std::string::npos) {
      jack = true;
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
               line.find('-') < line.find(' ')) {
      jack = false;  // the next mapping's header
    } else if (jack && line.starts_with("Rss:")) {
      kib += std::stod(line.substr(4));
    }
  }
  return kib / 1024;
}

// What it is made of, by bench/memory_map.py (named by MEMORY_MAP), on the standard output.
void print_memory_map(int pid, const std::string& label) {
  if (const std::string script = from_environment("MEMORY_MAP"); !script.empty())
    std::fputs(testing::run_to_end({script, std::to_string(pid), label}).second.c_str(), stdout);
}

std::string visible_window() {
  auto [status, output] =
      testing::run_to_end({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Gridlume$"});
  return status == 0 ? output.substr(0, output.find('\n')) : "";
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

// The idle figures of one program run, each of one core.
struct IdleFigures {
  double no_controller = 0, visible = 0, hidden = 0;
  double bare_visible = 0, bare_hidden = 0;  // a bare JACK MIDI client meanwhile
  double memory_visible = 0, memory_hidden = 0, memory_bare_client = 0;  // resident, MiB
  int registered_waiting = 0, registered_connected = 0;
};

// Runs the program with `arguments` through its idle phases: waiting for the controller,
// connected with the window visible, hidden in the tray. `connected` runs once the device is
// connected and painted, before the connected idle phases. False (and an error on `bench`)
// when a phase could not be reached.
template <class Connected>
bool run_idle_phases(benchmark::State& bench, const std::vector<std::string>& arguments,
                     IdleFigures& idle, Connected&& connected) {
  ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  if (!tray_watcher.wait_for_line("watching", 10s))
    return bench.SkipWithError("no tray watcher"), false;
  testing::JackServerEvents server;
  if (!server.ok()) return bench.SkipWithError("no JACK server"), false;
  std::vector<std::string> command = {from_environment("GRIDLUME_BIN")};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ChildProcess program(command);
  std::string window;
  if (!testing::eventually([&] { return !(window = visible_window()).empty(); }, 15s))
    return bench.SkipWithError("no window"), false;
  std::this_thread::sleep_for(3s);

  const int registered_at_start = server.registrations();
  idle.no_controller = idle_cpu_percent({program.pid()}, idle_period(std::chrono::seconds(30)))[0];
  idle.registered_waiting = server.registrations() - registered_at_start;

  auto device = std::make_unique<BenchDevice>();
  // Connected and painted: the clear sequence, then the grid's two RGB messages.
  if (!device->wait_for_rgb(2, 10s))
    return bench.SkipWithError("the program did not connect"), false;
  std::this_thread::sleep_for(1s);
  if (!connected(*device, server)) return false;

  // The floor of a connected program: a bare JACK MIDI client, measured alongside.
  ChildProcess bare_client({"/usr/bin/jack_midi_dump"});
  std::this_thread::sleep_for(2s);
  const int registered_connected = server.registrations();
  const auto visible =
      idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period(std::chrono::seconds(30)));
  idle.memory_visible = resident_mib(program.pid());
  idle.memory_bare_client = resident_mib(bare_client.pid());
  print_memory_map(program.pid(), "idle memory, connected and visible");
  if (!testing::close_window(window, [] { return visible_window().empty(); }))
    return bench.SkipWithError("the window did not hide into the tray"), false;
  std::this_thread::sleep_for(2s);
  const auto hidden =
      idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period(std::chrono::seconds(30)));
  idle.memory_hidden = resident_mib(program.pid());
  print_memory_map(program.pid(), "idle memory, connected and hidden in the tray");
  print_memory_map(bare_client.pid(), "idle memory, a bare JACK MIDI client");
  idle.registered_connected = server.registrations() - registered_connected;
  idle.visible = visible[0];
  idle.hidden = hidden[0];
  idle.bare_visible = visible[1];
  idle.bare_hidden = hidden[1];
  for (const auto& line : program.lines()) std::printf("gridlume: %s\n", line.text.c_str());
  return true;
}

void report_idle(benchmark::State& bench, const IdleFigures& idle) {
  bench.counters["cpu%_no_controller"] = idle.no_controller;
  bench.counters["cpu%_visible"] = idle.visible;
  bench.counters["cpu%_hidden"] = idle.hidden;
  bench.counters["cpu%_bare_client"] = idle.bare_hidden;
  bench.counters["clients_waiting"] = idle.registered_waiting;
  bench.counters["clients_connected"] = idle.registered_connected;
  bench.counters["rss_mib_visible"] = idle.memory_visible;
  bench.counters["rss_mib_hidden"] = idle.memory_hidden;
  bench.counters["rss_mib_bare_client"] = idle.memory_bare_client;
  std::printf(
      "idle CPU: %.3f %% no controller, %.3f %% connected and visible, %.3f %% hidden in the "
      "tray (of one core); a bare JACK MIDI client meanwhile: %.3f %%, %.3f %%\n"
      "JACK clients registered while idle: %d waiting for the controller, %d connected\n"
      "idle memory: %.1f MiB connected and visible, %.1f MiB hidden; a bare JACK MIDI client "
      "%.1f MiB\n",
      idle.no_controller, idle.visible, idle.hidden, idle.bare_visible, idle.bare_hidden,
      idle.registered_waiting, idle.registered_connected, idle.memory_visible, idle.memory_hidden,
      idle.memory_bare_client);
}

// As users run it with everything for other programs on: the MIDI port "Gridlume" (by
// default), OSC out to a port nobody listens on, OSC in on loopback.
void BM_WholeProgram(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-bench");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  IdleFigures idle;
  PressFigures presses;
  RoundTrips feedback, fader;
  int xruns = 0;
  // Connected to both ports through the idle phases too, as a DAW would be.
  std::unique_ptr<ForwardListener> forward;
  std::unique_ptr<FeedbackPeer> peer;
  const bool ran = run_idle_phases(
      bench,
      {"--osc-send", "127.0.0.1:9", "--osc-listen", std::to_string(20000 + ::getpid() % 20000)},
      idle, [&](BenchDevice& device, testing::JackServerEvents& server) {
        try {
          forward = std::make_unique<ForwardListener>();
          peer = std::make_unique<FeedbackPeer>();
        } catch (const std::exception& error) {
          bench.SkipWithError(error.what());
          return false;
        }
        std::this_thread::sleep_for(500ms);
        const int xruns_before = server.xruns();
        presses = measure_presses(bench, device, forward.get());
        xruns = server.xruns() - xruns_before;
        // Pad 57 (a Toggle) lit and darkened in turn: each changes one LED.
        feedback = measure_round_trips(
            1000, [&] { return device.rgb_received(); },
            [&](int i) {
              peer->send({static_cast<unsigned char>(i % 2 ? 0x80 : 0x90), 57, 0x7F});
            },
            [&](std::size_t before) { return device.rgb_arrival(before + 1, 2s); });
        fader = measure_round_trips(
            1000, [&] { return forward->received(); },
            [&](int i) {
              device.send({0xB0, 48, static_cast<unsigned char>(i % 128)});
            },
            [&](std::size_t before) { return forward->arrival(before, 2s); });
        return true;
      });
  std::filesystem::remove_all(home);
  if (!ran) return;
  bench.counters["p50_ratio"] = presses.p50_ms / echo_floor.p50_ms;
  bench.counters["p99_ratio"] = presses.p99_ms / echo_floor.p99_ms;
  bench.counters["forward_p99_ratio"] = presses.forward_p99_ms / echo_floor.p99_ms;
  std::printf(
      "whole program: press->LED p50 %.2f ms (%.2fx the echo's %.2f), p99 %.2f ms (%.2fx the "
      "echo's %.2f), %d lost, %d xruns meanwhile\n"
      "press->pad state at a client on the port 'Gridlume': p50 %.2f ms (%.2fx the echo's), "
      "p99 %.2f ms (%.2fx the echo's), %d lost\n",
      presses.p50_ms, presses.p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, presses.p99_ms,
      presses.p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, presses.lost, xruns,
      presses.forward_p50_ms, presses.forward_p50_ms / echo_floor.p50_ms, presses.forward_p99_ms,
      presses.forward_p99_ms / echo_floor.p99_ms, presses.forward_lost);
  bench.counters["feedback_p99_ratio"] = feedback.p99_ms / echo_floor.p99_ms;
  bench.counters["fader_p99_ratio"] = fader.p99_ms / echo_floor.p99_ms;
  std::printf(
      "feedback Note On->LED: p50 %.2f ms (%.2fx the echo's), p99 %.2f ms (%.2fx), %d lost\n"
      "fader->client on the port 'Gridlume': p50 %.2f ms (%.2fx the echo's), p99 %.2f ms "
      "(%.2fx), %d lost\n",
      feedback.p50_ms, feedback.p50_ms / echo_floor.p50_ms, feedback.p99_ms,
      feedback.p99_ms / echo_floor.p99_ms, feedback.lost, fader.p50_ms,
      fader.p50_ms / echo_floor.p50_ms, fader.p99_ms, fader.p99_ms / echo_floor.p99_ms, fader.lost);
  report_idle(bench, idle);
}
BENCHMARK(BM_WholeProgram)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same program with a Launchpad X (its MIDI interface, in Programmer mode), as users run
// it, against the same echo: press -> LED.
void BM_WholeProgramLaunchpadX(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-bench");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const auto ran = [&]() -> std::optional<PressFigures> {
    ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    if (!tray_watcher.wait_for_line("watching", 10s))
      return bench.SkipWithError("no tray watcher"), std::nullopt;
    ChildProcess program({from_environment("GRIDLUME_BIN")});
    if (!testing::eventually([&] { return !visible_window().empty(); }, 15s))
      return bench.SkipWithError("no window"), std::nullopt;
    BenchDevice device(LAUNCHPAD_X);
    // Connected and painted: the take-over's dark surface, then the grid in one message.
    if (!device.wait_for_rgb(2, 10s))
      return bench.SkipWithError("the program did not connect"), std::nullopt;
    std::this_thread::sleep_for(1s);
    return measure_presses(bench, device);
  }();
  std::filesystem::remove_all(home);
  if (!ran) return;
  bench.counters["p50_ratio"] = ran->p50_ms / echo_floor.p50_ms;
  bench.counters["p99_ratio"] = ran->p99_ms / echo_floor.p99_ms;
  std::printf(
      "whole program, Launchpad X: press->LED p50 %.2f ms (%.2fx the echo's %.2f), p99 %.2f ms "
      "(%.2fx the echo's %.2f), %d lost\n",
      ran->p50_ms, ran->p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, ran->p99_ms,
      ran->p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, ran->lost);
}
BENCHMARK(BM_WholeProgramLaunchpadX)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Datagrams arriving at a UDP port of this computer, timed as they arrive.
class DatagramArrivals : public ArrivalTimes {
 public:
  DatagramArrivals() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stopping_) {
        pollfd wanted{fd_, POLLIN, 0};
        if (::poll(&wanted, 1, 50) > 0 && ::recv(fd_, buffer, sizeof buffer, 0) >= 0)
          note(Clock::now());
      }
    });
  }
  ~DatagramArrivals() {
    stopping_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Each action timed from the press sent by the device, and from the LED answer to that press
// at the device, which leaves in the cycle the press reached Gridlume: what the action itself
// takes once Gridlume has the press.
struct ActionTimes {
  double p50_ms = 0, p99_ms = 0, after_led_p50_ms = 0, after_led_p99_ms = 0;
  int lost = 0;
};
ActionTimes measure_action(BenchDevice& device, unsigned char note, DatagramArrivals& arrivals,
                           int count) {
  std::vector<double> from_press, after_led;
  ActionTimes times;
  std::minstd_rand random(58);
  std::uniform_int_distribution<int> pause_us(2000, 8000);
  const auto ms = [](Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
  };
  for (int i = 0; i < count; ++i) {
    const std::size_t leds = device.rgb_received(), datagrams = arrivals.received();
    const auto start = Clock::now();
    device.send({0x90, note, 0x7F});
    const auto led = device.rgb_arrival(leds + 1, 2s);
    const auto arrived = arrivals.arrival(datagrams, 2s);
    device.send({0x80, note, 0x00});
    if (led && arrived) {
      from_press.push_back(ms(*arrived - start));
      after_led.push_back(ms(*arrived - *led));
    } else {
      ++times.lost;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
  }
  percentiles(from_press, times.p50_ms, times.p99_ms);
  percentiles(after_led, times.after_led_p50_ms, times.after_led_p99_ms);
  return times;
}

// As users run it, with an action on every pad: each pad's press sends OSC to `osc`, and pad
// (0, 1)'s press starts the probe, which tells `exec`. Press -> LED on the top-left pad
// (which fires its OSC action each time), then press -> OSC sent, then press -> program
// started.
void BM_WholeProgramWithActions(benchmark::State& bench) {
  DatagramArrivals osc, exec;
  const auto home = toggle_preset_home("gridlume-bench");
  std::string actions;
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      actions += std::string(actions.empty() ? "" : ",") + R"({"pad":[)" + std::to_string(row) +
                 "," + std::to_string(col) + R"(],"on":"press","osc":{"to":"127.0.0.1:)" +
                 std::to_string(osc.port()) + R"(","path":"/pad","args":["$row","$col"]}})";
  actions += R"(,{"pad":[0,1],"on":"press","run":[")" EXEC_PROBE R"(",")" +
             std::to_string(exec.port()) + R"("]})";
  std::ifstream written(home / "Gridlume" / "presets.json");
  std::string presets((std::istreambuf_iterator<char>(written)), {});
  presets.insert(presets.size() - 2, R"(,"actions":[)" + actions + "]");
  std::ofstream(home / "Gridlume" / "presets.json") << presets;
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  PressFigures presses;
  ActionTimes to_osc, to_exec;
  const bool ran = [&] {
    ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    if (!tray_watcher.wait_for_line("watching", 10s))
      return bench.SkipWithError("no tray watcher"), false;
    ChildProcess program({from_environment("GRIDLUME_BIN")});
    if (!testing::eventually([&] { return !visible_window().empty(); }, 15s))
      return bench.SkipWithError("no window"), false;
    BenchDevice device;
    if (!device.wait_for_rgb(2, 10s))
      return bench.SkipWithError("the program did not connect"), false;
    std::this_thread::sleep_for(1s);
    presses = measure_presses(bench, device);
    to_osc = measure_action(device, 56, osc, 500);
    to_exec = measure_action(device, 57, exec, 200);
    for (const auto& line : program.lines())
      if (line.text.starts_with("action: ")) std::printf("gridlume: %s\n", line.text.c_str());
    return true;
  }();
  std::filesystem::remove_all(home);
  if (!ran) return;
  bench.counters["p99_ratio"] = presses.p99_ms / echo_floor.p99_ms;
  bench.counters["osc_after_led_p50_ms"] = to_osc.after_led_p50_ms;
  bench.counters["exec_after_led_p50_ms"] = to_exec.after_led_p50_ms;
  std::printf(
      "whole program, an action on every pad: press->LED p50 %.2f ms (%.2fx the echo's %.2f), "
      "p99 %.2f ms (%.2fx the echo's %.2f), %d lost\n"
      "OSC action received: p50 %.2f ms after the press was sent, %.2f ms after its LED "
      "answer (p99 %.2f, %.2f), %d lost\n"
      "program started: p50 %.2f ms after the press was sent, %.2f ms after its LED answer "
      "(p99 %.2f, %.2f), %d lost\n",
      presses.p50_ms, presses.p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, presses.p99_ms,
      presses.p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, presses.lost, to_osc.p50_ms,
      to_osc.after_led_p50_ms, to_osc.p99_ms, to_osc.after_led_p99_ms, to_osc.lost, to_exec.p50_ms,
      to_exec.after_led_p50_ms, to_exec.p99_ms, to_exec.after_led_p99_ms, to_exec.lost);
}
BENCHMARK(BM_WholeProgramWithActions)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Two presets of pads pulsing at 1/4, each pad in a colour of its own (no two neighbours share
// an RGB message's block): "Pulsing" with the top-left pad a still Toggle, the last preset,
// and "All" with every pad pulsing.
std::filesystem::path moving_lights_home() {
  const auto home = toggle_preset_home("gridlume-bench-lights");
  std::string grid, lights, still_corner;
  for (int row = 0; row < 8; ++row) {
    std::string colours, row_lights;
    for (int col = 0; col < 8; ++col) {
      colours += std::string(col ? "," : "") + "[" + std::to_string(40 + row * 30) + "," +
                 std::to_string(40 + col * 30) + ",200]";
      row_lights += std::string(col ? "," : "") + R"({"Pulse":"1/4"})";
    }
    grid += std::string(row ? "," : "") + "[" + colours + "]";
    lights += std::string(row ? "," : "") + "[" + row_lights + "]";
  }
  still_corner = lights;
  still_corner.replace(still_corner.find(R"({"Pulse":"1/4"})"), 15, R"("Solid")");
  std::ofstream(home / "Gridlume" / "presets.json")
      << R"([{"name":"Pulsing","grid":[)" << grid << R"(],"modes":[["Toggle"]],"lights":[)"
      << still_corner << R"(]},{"name":"All","grid":[)" << grid << R"(],"lights":[)" << lights
      << "]}]";
  std::ofstream(home / "Gridlume" / "last_preset.txt") << "Pulsing";
  return home;
}

void BM_WholeProgramWithMovingLights(benchmark::State& bench) {
  const auto home = moving_lights_home();
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  PressFigures presses;
  double bytes_per_second = 0;
  std::vector<double> hidden;
  const bool ran = [&] {
    ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    if (!tray_watcher.wait_for_line("watching", 10s))
      return bench.SkipWithError("no tray watcher"), false;
    ChildProcess program({from_environment("GRIDLUME_BIN")});
    std::string window;
    if (!testing::eventually([&] { return !(window = visible_window()).empty(); }, 15s))
      return bench.SkipWithError("no window"), false;
    BenchDevice device;
    if (!device.wait_for_rgb(2, 10s))
      return bench.SkipWithError("the program did not connect"), false;
    std::this_thread::sleep_for(1s);
    device.count_only_top_left();
    presses = measure_presses(bench, device);

    if (testing::run_to_end({from_environment("GRIDLUME_BIN"), "--preset", "All"}, 10s).first != 0)
      return bench.SkipWithError("the preset of 64 pulsing pads was not applied"), false;
    std::this_thread::sleep_for(2s);
    const std::size_t bytes_before = device.bytes_received();
    const auto measured_from = Clock::now();
    std::this_thread::sleep_for(10s);
    bytes_per_second = double(device.bytes_received() - bytes_before) /
                       std::chrono::duration<double>(Clock::now() - measured_from).count();

    if (!testing::close_window(window, [] { return visible_window().empty(); }))
      return bench.SkipWithError("the window did not hide into the tray"), false;
    ChildProcess bare_client({"/usr/bin/jack_midi_dump"});
    std::this_thread::sleep_for(2s);
    hidden = idle_cpu_percent({program.pid(), bare_client.pid()}, idle_period(30s));
    return true;
  }();
  std::filesystem::remove_all(home);
  if (!ran) return;
  bench.counters["p99_ratio"] = presses.p99_ms / echo_floor.p99_ms;
  bench.counters["bytes_per_s_64_pulsing"] = bytes_per_second;
  bench.counters["cpu%_hidden_64_pulsing"] = hidden[0];
  std::printf(
      "moving lights: press->LED while 63 pads pulse p50 %.2f ms (%.2fx the echo's %.2f), p99 "
      "%.2f ms (%.2fx the echo's %.2f), %d lost\n"
      "64 pads pulsing at 1/4: %.0f bytes a second to the controller; idle CPU hidden in the "
      "tray %.3f %% of one core (a bare JACK MIDI client meanwhile %.3f %%)\n",
      presses.p50_ms, presses.p50_ms / echo_floor.p50_ms, echo_floor.p50_ms, presses.p99_ms,
      presses.p99_ms / echo_floor.p99_ms, echo_floor.p99_ms, presses.lost, bytes_per_second,
      hidden[0], hidden[1]);
}
BENCHMARK(BM_WholeProgramWithMovingLights)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Started hidden in the tray (as at sign-in) and connected, as users leave it all day: its
// resident memory against the floor of a bare process holding a StatusNotifierItem plus a bare
// JACK MIDI client on the same server. Twice: with JACK's shared memory that each client has
// touched counted on both sides (VmRSS), and on neither.
void BM_HiddenMemory(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-bench-hidden");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  double program_mib = 0, tray_mib = 0, client_mib = 0, program_jack = 0, client_jack = 0;
  const bool ran = [&] {
    ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    if (!tray_watcher.wait_for_line("watching", 10s))
      return bench.SkipWithError("no tray watcher"), false;
    ChildProcess program({from_environment("GRIDLUME_BIN"), "--hidden"});
    BenchDevice device;
    if (!device.wait_for_rgb(2, 15s))
      return bench.SkipWithError("the program did not connect"), false;
    ChildProcess bare_tray({BARE_TRAY});
    if (!bare_tray.wait_for_line("ready", 10s))
      return bench.SkipWithError("the bare tray icon was not made"), false;
    ChildProcess bare_client({"/usr/bin/jack_midi_dump"});
    std::this_thread::sleep_for(idle_period(10s));
    program_mib = resident_mib(program.pid());
    tray_mib = resident_mib(bare_tray.pid());
    client_mib = resident_mib(bare_client.pid());
    program_jack = jack_shared_mib(program.pid());
    client_jack = jack_shared_mib(bare_client.pid());
    print_memory_map(program.pid(), "memory, started hidden in the tray and connected");
    std::printf("  %s\n", gl_driver_mapped(program.pid()).c_str());
    return true;
  }();
  std::filesystem::remove_all(home);
  for (auto _ : bench) bench.SetIterationTime(0);
  if (!ran) return;
  const double floor = tray_mib + client_mib;
  const double own = program_mib - program_jack, own_floor = floor - client_jack;
  bench.counters["rss_mib_hidden"] = program_mib;
  bench.counters["rss_mib_floor"] = floor;
  bench.counters["rss_ratio"] = program_mib / floor;
  bench.counters["rss_ratio_without_jack_shm"] = own / own_floor;
  std::printf(
      "started hidden and connected: %.1f MiB resident, %.2fx the floor of %.1f MiB (a bare "
      "tray icon %.1f MiB and a bare JACK MIDI client %.1f MiB), JACK's shared memory counted "
      "on both sides; without it on either side %.1f MiB, %.2fx the floor's %.1f MiB\n",
      program_mib, program_mib / floor, floor, tray_mib, client_mib, own, own / own_floor,
      own_floor);
}
BENCHMARK(BM_HiddenMemory)->Iterations(1)->UseManualTime();

// Hidden in the tray for ten minutes (GRIDLUME_BENCH_HIDDEN_MINUTES) as a day goes by: a pad
// pressed every second and the preset changed every ten, by a later start as a script does.
// Its resident memory, read every ten seconds after a minute of the same, stays flat.
void BM_HiddenForTenMinutes(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-bench-ten-minutes", 2);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const char* minutes_set = std::getenv("GRIDLUME_BENCH_HIDDEN_MINUTES");
  const int minutes = minutes_set && *minutes_set ? std::stoi(minutes_set) : 10;
  std::vector<double> samples;
  const bool ran = [&] {
    ChildProcess tray_watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    if (!tray_watcher.wait_for_line("watching", 10s))
      return bench.SkipWithError("no tray watcher"), false;
    const std::string binary = from_environment("GRIDLUME_BIN");
    ChildProcess program({binary, "--hidden"});
    BenchDevice device;
    if (!device.wait_for_rgb(2, 15s))
      return bench.SkipWithError("the program did not connect"), false;
    const auto settled = Clock::now() + 1min;
    const auto end = settled + std::chrono::minutes(minutes);
    const std::size_t painted_before = device.rgb_received();
    int seconds = 0, presets_refused = 0;
    for (; Clock::now() < end; ++seconds) {
      device.press_top_left();
      device.release_top_left();
      if (seconds % 10 == 0) {
        const auto [status, output] =
            testing::run_to_end({binary, "--preset", seconds % 20 ? "Bench 2" : "Bench"}, 10s);
        presets_refused += status != 0;
        if (Clock::now() >= settled) samples.push_back(resident_mib(program.pid()));
      }
      std::this_thread::sleep_for(1s);
    }
    // Each press lit or darkened the pad, and each preset change repainted the grid.
    if (device.rgb_received() - painted_before < std::size_t(seconds) || presets_refused)
      return bench.SkipWithError("the program did not answer every press and preset"), false;
    return !program.has_exited();
  }();
  std::filesystem::remove_all(home);
  for (auto _ : bench) bench.SetIterationTime(0);
  if (!ran || samples.empty()) return;
  const auto [least, most] = std::minmax_element(samples.begin(), samples.end());
  bench.counters["rss_mib_first"] = samples.front();
  bench.counters["rss_mib_last"] = samples.back();
  bench.counters["rss_mib_spread"] = *most - *least;
  std::printf(
      "hidden for %d minutes with a press a second and a preset change every ten: %.1f MiB at "
      "the start, %.1f at the end, between %.1f and %.1f (%.2f MiB apart) over %zu readings\n",
      minutes, samples.front(), samples.back(), *least, *most, *most - *least, samples.size());
}
BENCHMARK(BM_HiddenForTenMinutes)->Iterations(1)->UseManualTime();

// The same program with nothing for other programs (--no-forward, no OSC): the floor of the
// idle figures above.
void BM_WholeProgramWithoutForwarding(benchmark::State& bench) {
  const auto home = toggle_preset_home("gridlume-bench");
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  IdleFigures idle;
  const bool ran = run_idle_phases(bench, {"--no-forward"}, idle,
                                   [](BenchDevice&, testing::JackServerEvents&) { return true; });
  std::filesystem::remove_all(home);
  for (auto _ : bench) bench.SetIterationTime(0);
  if (ran) report_idle(bench, idle);
}
BENCHMARK(BM_WholeProgramWithoutForwarding)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace gridlume
