// The device link end to end on a real JACK server: the shared state and the watcher against
// gridlume-sim, which owns real MIDI ports. Run through with_jack.sh.
#include <gtest/gtest.h>

#include <jack/jack.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "grid/led_messages.h"
#include "shared/shared_state.h"
#include "shared/watcher.h"
#include "support/child_process.h"
#include "support/jack_server_events.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;

std::string sim_path() {
  return testing::from_environment("GRIDLUME_SIM");
}

std::string hex(const MidiMessage& message) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < message.size(); ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", message[i]);
    text += byte;
  }
  return text;
}

// The "pads" line gridlume-sim prints for a grid as the controller should show it.
std::string expected_dump(const PadGrid& grid) {
  std::string line = "pads";
  char colour[8];
  for (const LedEntry& entry : all_led_entries(grid)) {
    std::snprintf(colour, sizeof colour, " %02X%02X%02X", entry.r, entry.g, entry.b);
    line += colour;
  }
  return line;
}

// The real watcher loop on its own thread, with its log lines collected.
class WatcherThread {
 public:
  explicit WatcherThread(std::shared_ptr<SharedState> state)
      : service_(make_system_midi_service()), thread_([this, state] {
          while (!stop_) {
            watcher_pass(state, *service_, memory_,
                         [this](const std::string& line) { record(line); });
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, WATCHER_INTERVAL, [&] { return stop_.load(); });
          }
        }) {}
  ~WatcherThread() {
    stop_ = true;
    changed_.notify_all();
    thread_.join();
  }

  bool wait_for(const std::string& line, std::chrono::milliseconds timeout, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(log_.begin() + std::min(from, log_.size()), log_.end(), line) != log_.end();
    });
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void record(const std::string& line) {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    changed_.notify_all();
  }

  std::unique_ptr<MidiService> service_;
  WatcherMemory memory_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Gone, or a zombie that its parent has not reaped yet.
bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto state = text.rfind(')');
  return state == std::string::npos || text.substr(state + 2, 1) == "Z";
}

bool jack_server_answers() {
  jack_client_t* client = jack_client_open("probe", JackNoStartServer, nullptr);
  if (client) jack_client_close(client);
  return client != nullptr;
}

class DeviceIntegrationTest : public ::testing::Test {
 protected:
  // Starts the simulated controller and waits until it has opened its ports.
  std::unique_ptr<ChildProcess> start_sim(std::vector<std::string> options = {}) {
    options.insert(options.begin(), sim_path());
    auto sim = std::make_unique<ChildProcess>(options);
    EXPECT_TRUE(sim->wait_for_line("ready", 5s));
    return sim;
  }

  // Asks for dumps until the device's pads equal the grid's LEDs.
  bool device_shows(ChildProcess& sim, const PadGrid& grid) {
    const std::string wanted = expected_dump(grid);
    return testing::sim_pads_match(sim, [&](const std::string& pads) { return pads == wanted; });
  }

  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
};

TEST_F(DeviceIntegrationTest, ConnectClearsEveryLedThenPaintsTheGridAfterTheSettleDelay) {
  const PadCell cells[] = {{0, 0}, {7, 7}};
  state->set_colors(cells, {255, 128, 0});
  auto sim = start_sim({"--log"});
  WatcherThread watcher(state);

  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  EXPECT_TRUE(eventually([&] { return state->connected.load(); }));
  const auto refresh_done = sim->wait_for(
      [](const std::string& line) { return line.starts_with("rx F0 47 7F 4F 24 02 00 18"); }, 5s);
  ASSERT_TRUE(refresh_done);

  std::vector<testing::OutputLine> received;
  for (const auto& line : sim->lines())
    if (line.text.starts_with("rx ")) received.push_back({line.text.substr(3), line.arrived});
  const std::vector<MidiMessage> clear = led_clear_messages();
  ASSERT_GE(received.size(), clear.size() + 2);
  for (std::size_t i = 0; i < clear.size(); ++i) ASSERT_EQ(received[i].text, hex(clear[i])) << i;
  const auto refresh = build_led_messages(all_led_entries(state->grid_snapshot()));
  EXPECT_EQ(received[80].text, hex(refresh[0]));
  EXPECT_EQ(received[81].text, hex(refresh[1]));
  // The settle delay is 800 ms; allow for the pipe delivering the clear lines late.
  EXPECT_GE(received[80].arrived - received[79].arrived, 700ms);
  EXPECT_TRUE(device_shows(*sim, state->grid_snapshot()));
}

TEST_F(DeviceIntegrationTest, PadPressesLightAndDarkenPadsOnTheDevice) {
  const PadCell momentary[] = {{0, 0}}, toggle[] = {{0, 1}}, radio[] = {{1, 0}, {1, 1}};
  const PadCell all[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};  // (2, 0) stays Static
  state->set_colors(all, {200, 100, 50});
  state->set_modes(momentary, PadMode::momentary());
  state->set_modes(toggle, PadMode::toggle());
  state->set_modes(radio, PadMode::radio(1));
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->grid_snapshot()));

  PadGrid expected = state->grid_snapshot();
  const auto press_and_check = [&](const std::string& command, int row, int col, bool pressed) {
    sim->send_line(command);
    if (pressed)
      press(expected, row, col);
    else
      release(expected, row, col);
    EXPECT_TRUE(device_shows(*sim, expected)) << command;
    EXPECT_EQ(state->grid_snapshot(), expected) << command;
  };
  press_and_check("press 0 0", 0, 0, true);
  press_and_check("release 0 0", 0, 0, false);
  press_and_check("press 0 1", 0, 1, true);
  press_and_check("release 0 1", 0, 1, false);
  press_and_check("press 1 0", 1, 0, true);
  press_and_check("press 1 1", 1, 1, true);
  ASSERT_TRUE(expected.lit[1][1] && !expected.lit[1][0]);

  // A Static pad sends nothing: the next message after its press is the toggle's, which
  // turns off (dimmed).
  sim->send_line("log on");
  const std::size_t from = sim->line_count();
  sim->send_line("press 2 0");
  sim->send_line("press 0 1");
  const auto lit =
      sim->wait_for([](const std::string& line) { return line.starts_with("rx F0 47"); }, 3s, from);
  ASSERT_TRUE(lit);
  EXPECT_EQ(sim->lines()[*lit].text.substr(3),
            hex(build_led_messages(std::vector<LedEntry>{{57, 40, 20, 10}})[0]));
}

TEST_F(DeviceIntegrationTest, UnplugIsNoticedAndReplugRepaintsTheGrid) {
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));

  sim->send_line("unplug");
  ASSERT_TRUE(watcher.wait_for("watcher: device lost", 3s));
  EXPECT_TRUE(eventually([&] { return !state->connected; }));

  const PadCell cell[] = {{4, 4}};
  state->set_colors(cell, {10, 20, 30});  // changed while unplugged
  const std::size_t lines_so_far = watcher.log().size();
  sim->send_line("replug");
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s, lines_so_far));
  EXPECT_TRUE(eventually([&] { return state->connected.load(); }));
  EXPECT_TRUE(device_shows(*sim, state->grid_snapshot()));
}

TEST_F(DeviceIntegrationTest, DeviceWithoutAnInputPortStillGetsColours) {
  auto sim = start_sim({"--receive-only"});
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  EXPECT_EQ(watcher.log().front(), "apc: no input port — pad presses will not be received");
  const PadCell cell[] = {{3, 5}};
  state->set_colors(cell, {1, 2, 3});
  EXPECT_TRUE(device_shows(*sim, state->grid_snapshot()));
}

TEST_F(DeviceIntegrationTest, AnUnfinishedSysExDoesNotDeafenThePads) {
  const PadCell cell[] = {{0, 0}};
  state->set_modes(cell, PadMode::toggle());
  state->set_colors(cell, {0, 200, 0});
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->grid_snapshot()));

  sim->send_line("send F0 00 20 29");  // no F7
  PadGrid expected = state->grid_snapshot();
  for (int i = 0; i < 3; ++i) {
    sim->send_line("press 0 0");
    sim->send_line("release 0 0");
    press(expected, 0, 0);
    EXPECT_TRUE(device_shows(*sim, expected)) << "press " << i;
  }
}

TEST_F(DeviceIntegrationTest, NoMidiClientComesAndGoesWhileConnected) {
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->grid_snapshot()));
  testing::JackServerEvents server;
  ASSERT_TRUE(server.ok());
  std::this_thread::sleep_for(20s);  // twenty watcher passes: presence tests and probes
  EXPECT_EQ(server.registrations(), 0);
  EXPECT_EQ(watcher.log().back(), "watcher: connected");
}

// The JACK server stops under the running program and a new one (same name) starts, with
// the controller: the program follows each time without a restart.
TEST_F(DeviceIntegrationTest, FollowsTheServerThroughRestarts) {
  const std::string server_pid = testing::from_environment("GRIDLUME_JACKD_PID");
  ASSERT_FALSE(server_pid.empty()) << "run through with_jack.sh";
  const PadCell cells[] = {{2, 3}, {5, 6}};
  state->set_colors(cells, {90, 0, 255});
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->grid_snapshot()));

  int pid = std::stoi(server_pid);
  std::unique_ptr<ChildProcess> server;
  for (int restart = 1; restart <= 3; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const std::size_t lines_before = watcher.log().size();
    ::kill(pid, SIGINT);
    ASSERT_TRUE(eventually([&] { return process_ended(pid); }, 10s));
    server.reset();  // reaps the server this test started before
    sim.reset();
    ASSERT_TRUE(watcher.wait_for("watcher: device lost", 5s, lines_before));
    EXPECT_FALSE(state->connected);

    server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/jackd", "-r", "-n", testing::from_environment("JACK_DEFAULT_SERVER"), "-d",
        "dummy", "-r", "48000", "-p", "256"});
    pid = server->pid();
    ASSERT_TRUE(eventually(jack_server_answers, 10s));
    sim = start_sim();
    ASSERT_TRUE(watcher.wait_for("watcher: connected", 10s, lines_before));
    EXPECT_TRUE(device_shows(*sim, state->grid_snapshot()));
  }
}

}  // namespace
}  // namespace gridlume
