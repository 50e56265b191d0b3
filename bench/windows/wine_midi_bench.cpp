// Press -> LED of the real gridlume.exe under Wine, through Wine's winmm and the test MIDI
// driver, as a ratio to a bare WinMM echo (bare_echo.exe) measured in the same run with the
// same driver: what Wine and the bridge cost is in both, what Gridlume costs is the ratio.
// Run through with_xvfb.sh and with_wine.sh, with GRIDLUME_EXE, BARE_ECHO_EXE and
// TEST_MIDI_DRIVER set (see the Makefile's bench-windows).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "presets/preset_files.h"
#include "support/midi_bridge.h"
#include "support/program_process.h"
#include "support/test_midi_driver.h"

namespace {

using namespace std::chrono_literals;
using gridlume::testing::BridgeMessage;
using gridlume::testing::BridgeRecord;
using gridlume::testing::Clock;
using gridlume::testing::MidiBridge;
using gridlume::testing::ProgramProcess;

constexpr int CONTROLLER = 0;
constexpr std::uint8_t TOP_LEFT_NOTE = 56;
constexpr int PRESSES = 500, WARM_UP = 20;

bool is_led_sysex(const BridgeMessage& message) {
  return message.port == CONTROLLER && message.bytes.size() > 7 && message.bytes[4] == 0x24;
}

struct Figures {
  double p50_ms = 0, p99_ms = 0;
  int lost = 0;
};

// Presses pad (0, 0) and waits for the LED SysEx that answers it, one press at a time.
Figures measure(MidiBridge& bridge) {
  std::vector<double> latencies;
  Figures figures;
  for (int press = 0; press < WARM_UP + PRESSES; ++press) {
    const std::size_t before = bridge.record().sent.size();
    const auto pressed = Clock::now();
    bridge.play(CONTROLLER, std::array<std::uint8_t, 3>{0x90, TOP_LEFT_NOTE, 0x7F});
    std::optional<Clock::time_point> answered;
    bridge.wait_until(
        [&](const BridgeRecord& record) {
          for (std::size_t index = before; index < record.sent.size(); ++index)
            if (is_led_sysex(record.sent[index])) answered = record.sent[index].arrived;
          return answered.has_value();
        },
        1s);
    bridge.play(CONTROLLER, std::array<std::uint8_t, 3>{0x80, TOP_LEFT_NOTE, 0x40});
    if (!answered) {
      ++figures.lost;
    } else if (press >= WARM_UP) {
      latencies.push_back(std::chrono::duration<double, std::milli>(*answered - pressed).count());
    }
    Sleep(5);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    figures.p50_ms = latencies[latencies.size() / 2];
    figures.p99_ms = latencies[latencies.size() * 99 / 100];
  }
  return figures;
}

// Starts `program`, waits until it answers a press, and measures it.
std::optional<Figures> run(MidiBridge& bridge, const std::string& program,
                           const std::vector<std::wstring>& arguments = {}) {
  bridge.forget();
  ProgramProcess process(gridlume::testing::windows_path(program), arguments);
  if (!bridge.wait_until(
          [](const BridgeRecord& record) {
            return std::find(record.events.begin(), record.events.end(), "start in 0") !=
                   record.events.end();
          },
          30s))
    return std::nullopt;
  Sleep(2000);  // Gridlume paints the grid after connecting
  return measure(bridge);
}

}  // namespace

int main() {
  using gridlume::testing::environment;
  if (const std::string problem = gridlume::testing::install_test_midi_driver(); !problem.empty()) {
    std::fprintf(stderr, "wine bench: %s\n", problem.c_str());
    return 1;
  }
  const std::filesystem::path data = gridlume::data_dir();
  std::filesystem::create_directories(data);
  std::ofstream(data / "presets.json")
      << R"([{"name":"A","grid":[[[255,0,0]]],"modes":[["Toggle"]]}])";
  std::ofstream(data / "last_preset.txt") << "A";

  MidiBridge bridge({"APC mini mk2"});
  const std::optional<Figures> echo = run(bridge, environment("BARE_ECHO_EXE"));
  // The window redraws after every press; hidden, it does not.
  const std::optional<Figures> shown = run(bridge, environment("GRIDLUME_EXE"));
  const std::optional<Figures> hidden = run(bridge, environment("GRIDLUME_EXE"), {L"--hidden"});
  std::filesystem::remove_all(data);
  if (!echo || !shown || !hidden) {
    std::fputs("wine bench: a program did not open the controller's ports\n", stderr);
    return 1;
  }
  for (const auto& [what, figures] :
       {std::pair{"window shown", *shown}, {"window hidden", *hidden}})
    std::printf(
        "under Wine, %s: press->LED p50 %.2f ms (%.2fx the bare echo's %.2f), p99 %.2f ms "
        "(%.2fx the echo's %.2f); lost %d (echo %d) of %d\n",
        what, figures.p50_ms, figures.p50_ms / echo->p50_ms, echo->p50_ms, figures.p99_ms,
        figures.p99_ms / echo->p99_ms, echo->p99_ms, figures.lost, echo->lost, PRESSES);
  return 0;
}
