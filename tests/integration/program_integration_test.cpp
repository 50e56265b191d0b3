// The whole program as users run it, under what its surroundings do to it (run through
// with_jack.sh, with_xvfb.sh and dbus-run-session): JACK servers stopping and starting under
// it, later starts facing silent connections, a stopped copy or an unusable runtime folder,
// and start at login read back by the desktop's own tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/busy_traffic.h"
#include "support/child_process.h"
#include "support/integration_fixture.h"
#include "support/midi_peers.h"
#include "support/seq_peer.h"

namespace gridlume {
namespace {

// On a JACK server, or (program_integration_alsa) on the test ALSA sequencer.
[[maybe_unused]] const bool has_its_services =
    testing::on_alsa_sequencer()
        ? testing::require_environment({"GRIDLUME_TEST_SEQ", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                        "GRIDLUME_BIN", "GRIDLUME_SIM", "FAKE_WATCHER", "README"},
                                       "program_integration_alsa")
        : testing::require_environment(
              {"JACK_DEFAULT_SERVER", "GRIDLUME_JACKD_PID", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
               "GRIDLUME_BIN", "GRIDLUME_SIM", "FAKE_WATCHER", "README"},
              "program_integration");

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::from_environment;
using testing::JackServer;
using testing::run_to_end;

using testing::process_ended;
using testing::process_stopped;
using testing::read_bytes;

class ProgramIntegrationTest : public testing::IntegrationTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(from_environment("DISPLAY").empty()) << "run through with_xvfb.sh";
    // Pad (0, 0) of "A" is a red Toggle pad.
    write_presets(R"([{"name":"A","grid":[[[255,0,0]]],"modes":[["Toggle"]]},)"
                  R"({"name":"B","grid":[[[0,0,255]]]}])",
                  "A");
    ::setenv("JACK_NO_START_SERVER", "1", 1);
  }

  // Starts the program (through env, for `environment`) and waits for its window.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments = {},
                                      std::vector<std::string> environment = {}) {
    auto started = start_program(std::move(arguments), std::move(environment));
    EXPECT_FALSE(testing::shown_window().empty()) << "no window was shown";
    return started;
  }

  // A later start asking for preset B: its status, output and how long it took.
  struct Outcome {
    int status;
    std::string output;
    std::chrono::milliseconds took;
  };
  // Blink and Remote pads on the simulated APC mini mk2 or Launchpad X, ended after.
  void check_moving_lights(bool launchpad);
  Outcome start_asking_for_b(std::vector<std::string> environment = {}) {
    std::vector<std::string> command = {"/usr/bin/env"};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), {program, "--preset", "B"});
    const auto began = std::chrono::steady_clock::now();
    auto [status, output] = run_to_end(command, 30s);
    return {status, output,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  began)};
  }
};

// A connection to the running copy's socket that sends one byte and then nothing.
class SilentConnection {
 public:
  SilentConnection() : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = from_environment("XDG_RUNTIME_DIR") + "/gridlume.socket";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::send(fd_, "\x05", 1, MSG_NOSIGNAL) == 1;
  }
  ~SilentConnection() { ::close(fd_); }
  bool connected() const { return connected_; }

 private:
  int fd_;
  bool connected_ = false;
};

// Two, or more than the running copy keeps waiting at once (a program of the same user's
// that opens connections and sends nothing).
TEST_F(ProgramIntegrationTest, SilentConnectionsDoNotBlockTheHandOver) {
  auto gridlume = start();
  for (const std::size_t count : {2, 50}) {
    SCOPED_TRACE(count);
    std::vector<std::unique_ptr<SilentConnection>> silent;
    for (std::size_t i = 0; i < count; ++i) {
      silent.push_back(std::make_unique<SilentConnection>());
      ASSERT_TRUE(silent.back()->connected());
    }
    const Outcome outcome = start_asking_for_b();
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_LT(outcome.took, 2s);
    EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 2s));
    std::filesystem::remove(data_folder() / "last_preset.txt");
  }
}

// Every start facing a stopped copy ends within a few seconds and says it failed; nothing it
// reported as failed is carried out when the copy goes on.
TEST_F(ProgramIntegrationTest, AStoppedCopyNeverHangsAStartAndFailedRequestsStayUndone) {
  auto gridlume = start();
  ASSERT_EQ(::kill(gridlume->pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_stopped(gridlume->pid()); }, 5s));
  std::vector<std::thread> starts;
  std::vector<Outcome> outcomes(25);
  for (Outcome& outcome : outcomes) starts.emplace_back([&] { outcome = start_asking_for_b(); });
  for (std::thread& start : starts) start.join();
  ::kill(gridlume->pid(), SIGCONT);
  for (const Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_LT(outcome.took, 5s) << outcome.output;
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
  }
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(last_preset(), "A") << "a start that said it failed changed nothing";
  const Outcome after = start_asking_for_b();
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(last_preset(), "B");
}

// A start from another time namespace (`unshare --time`, as containers have them) is judged
// by a clock both sides share: on time, it is carried out; sent to a stopped copy, it fails
// and is never carried out later.
TEST_F(ProgramIntegrationTest, AStartFromAnotherTimeNamespaceIsJudgedByASharedClock) {
  const auto in_namespace = [&](const char* monotonic_offset) {
    return run_to_end({"/usr/bin/unshare", "--fork", "--time", "--monotonic", monotonic_offset,
                       program, "--preset", "B"},
                      30s);
  };
  if (run_to_end({"/usr/bin/unshare", "--fork", "--time", "/bin/true"}).first != 0)
    GTEST_SKIP() << "no time namespace can be made here (unshare --time needs CAP_SYS_ADMIN "
                    "and Linux 5.6 or later)";
  // Behind by 50 minutes, or as far as the machine has been up (a monotonic clock cannot go
  // below zero): far more than a request's few seconds either way.
  double uptime = 0;
  std::ifstream("/proc/uptime") >> uptime;
  if (uptime < 60) GTEST_SKIP() << "the machine has been up for less than a minute";
  const std::string behind_by = std::to_string(-std::min(3000, static_cast<int>(uptime) - 30));
  auto gridlume = start();
  const auto [behind, behind_output] = in_namespace(behind_by.c_str());
  EXPECT_EQ(behind, 0) << behind_output;
  EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 2s));

  std::ofstream(data_folder() / "last_preset.txt") << "A";
  ASSERT_EQ(::kill(gridlume->pid(), SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] { return process_stopped(gridlume->pid()); }, 5s));
  const auto [ahead, ahead_output] = in_namespace("86400");
  ::kill(gridlume->pid(), SIGCONT);
  EXPECT_EQ(ahead, 1) << ahead_output;
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(last_preset(), "A") << "a start that said it failed changed nothing";
}

// A restart right after a quit (a script, an autostart at login): the new start waits while
// the old copy ends and then runs as the one copy, twenty times in a row.
TEST_F(ProgramIntegrationTest, AStartRightAfterAQuitRunsAsTheOneCopy) {
  auto running = start();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(::kill(running->pid(), SIGTERM), 0);
    auto next = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/env", program});
    EXPECT_EQ(running->finish(5s), 0);
    // Its window, the only one now, and its answer to a later start.
    ASSERT_EQ(
        run_to_end(
            {"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Gridlume$"}, 20s)
            .first,
        0)
        << (next->has_exited() ? next->lines().front().text : "");
    const Outcome outcome = start_asking_for_b();
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    ASSERT_FALSE(next->has_exited());
    running = std::move(next);
  }
}

// --quit ends the running copy as its tray's Quit does and returns once it has ended (an
// installer then replaces the program); with none running it says so and starts nothing.
TEST_F(ProgramIntegrationTest, QuitEndsTheRunningCopyAndWaitsUntilItHasEnded) {
  const std::string presets = read_bytes(data_folder() / "presets.json");
  const auto [alone, alone_output] = run_to_end({program, "--quit"});
  EXPECT_EQ(alone, 3) << alone_output;
  EXPECT_EQ(alone_output, "gridlume: Gridlume is not running\n");
  auto running = start();
  const auto [status, output] = run_to_end({program, "--quit"}, 20s);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
  EXPECT_TRUE(eventually([&] { return running->has_exited(); }, 2s));
  EXPECT_EQ(running->finish(1s), 0);
  EXPECT_EQ(read_bytes(data_folder() / "presets.json"), presets);
  EXPECT_EQ(run_to_end({program, "--quit"}).first, 3);
}

// The socket file removed under a running copy (tmp cleaners empty /tmp/gridlume-UID): the
// copy listens there again within seconds, says so once, and later starts reach it.
TEST_F(ProgramIntegrationTest, ARemovedSocketIsMadeAgain) {
  auto gridlume = start();
  const std::filesystem::path socket =
      std::filesystem::path(from_environment("XDG_RUNTIME_DIR")) / "gridlume.socket";
  ASSERT_TRUE(std::filesystem::remove(socket));
  ASSERT_TRUE(gridlume->wait_for_line(
      "instance: " + socket.string() + " was removed; listening there again", 5s));
  const Outcome outcome = start_asking_for_b();
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 2s));
}

// Something else listening where Gridlume's socket belongs, while the session's lock is held,
// that answers anything: a start does not take it for Gridlume. It says it cannot reach the
// copy, ends with status 1, and claims nothing.
TEST_F(ProgramIntegrationTest, AStrangerOnTheSocketIsNotBelieved) {
  struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
  };
  const std::filesystem::path runtime = from_environment("XDG_RUNTIME_DIR");
  const Descriptor lock{::open((runtime / "gridlume.lock").c_str(), O_RDWR | O_CREAT, 0600)};
  ASSERT_EQ(::flock(lock.fd, LOCK_EX | LOCK_NB), 0);
  const Descriptor stranger{::socket(AF_UNIX, SOCK_STREAM, 0)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (runtime / "gridlume.socket").c_str(),
               sizeof address.sun_path - 1);
  ::unlink(address.sun_path);
  ASSERT_EQ(::bind(stranger.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(stranger.fd, 16), 0);
  std::atomic<bool> done{false};
  std::thread answering([&] {
    while (!done) {
      const int client = ::accept(stranger.fd, nullptr, nullptr);
      if (client < 0) continue;
      // An empty answer: what Gridlume says when a request was carried out.
      (void)!::send(client, "\0\0\0\0", 4, MSG_NOSIGNAL);
      std::this_thread::sleep_for(100ms);
      ::close(client);
    }
  });
  const Outcome outcome = start_asking_for_b();
  done = true;
  ::shutdown(stranger.fd, SHUT_RDWR);
  answering.join();
  EXPECT_EQ(outcome.status, 1) << outcome.output;
  EXPECT_EQ(outcome.output, "gridlume: the running Gridlume cannot be reached (" +
                                (runtime / "gridlume.socket").string() + " is not Gridlume's)\n");
}

// The runtime folder's lock file replaced under a running copy: a later start says what it
// found, and starts no second copy.
TEST_F(ProgramIntegrationTest, AReplacedLockFileIsToldAsSuch) {
  auto gridlume = start();
  const std::filesystem::path lock =
      std::filesystem::path(from_environment("XDG_RUNTIME_DIR")) / "gridlume.lock";
  ASSERT_TRUE(std::filesystem::remove(lock));
  std::ofstream(lock).flush();
  const auto [status, output] = run_to_end({"/usr/bin/env", program}, 10s);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output, "gridlume: Gridlume is already running but cannot be reached (no copy holds " +
                        lock.string() +
                        ": it was replaced or removed, or the running copy was started with "
                        "another runtime folder); no second copy is started\n");
}

// A runtime folder that cannot be used safely: later starts still find the running copy, in
// the private folder under /tmp.
TEST_F(ProgramIntegrationTest, AnUnusableRuntimeFolderFallsBackToAPrivateOne) {
  const std::filesystem::path shared = work_folder() / "runtime-shared";
  const std::filesystem::path private_folder = work_folder() / "runtime-private";
  const std::filesystem::path link = work_folder() / "runtime-link";
  const std::filesystem::path lock_is_folder = work_folder() / "runtime-lock-folder";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 0755);
  std::filesystem::create_directories(private_folder);
  ::chmod(private_folder.c_str(), 0700);
  std::filesystem::create_directory_symlink(private_folder, link);
  std::filesystem::create_directories(lock_is_folder / "gridlume.lock");
  ::chmod(lock_is_folder.c_str(), 0700);
  std::vector<std::filesystem::path> cases = {shared, link, lock_is_folder};
  if (::getuid() == 0) {
    const std::filesystem::path foreign = work_folder() / "runtime-foreign";
    std::filesystem::create_directories(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back(foreign);
  }
  for (const std::filesystem::path& runtime : cases) {
    SCOPED_TRACE(runtime.filename().string());
    std::ofstream(data_folder() / "last_preset.txt") << "A";
    const std::string environment = "XDG_RUNTIME_DIR=" + runtime.string();
    auto gridlume = start({}, {environment});
    const Outcome outcome = start_asking_for_b({environment});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 2s));
    EXPECT_TRUE(gridlume->wait_for(
                    [](const std::string& line) { return line.starts_with("gridlume: "); }, 0ms) ==
                std::nullopt)
        << "the first copy had single instance, and said nothing about it";
  }
}

// Two runtime folders (two sessions' environments) and one data folder: the second start does
// not become a second copy driving the same controller and presets.
TEST_F(ProgramIntegrationTest, ACopyThatCannotBeReachedIsNotStartedTwice) {
  const std::filesystem::path other = work_folder() / "runtime-other";
  std::filesystem::create_directories(other);
  ::chmod(other.c_str(), 0700);
  auto gridlume = start();
  const auto [status, output] =
      run_to_end({"/usr/bin/env", "XDG_RUNTIME_DIR=" + other.string(), program}, 10s);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output.rfind("gridlume: Gridlume is already running but cannot be reached", 0), 0u)
      << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F(ProgramIntegrationTest, AnOscPresetNameOfTenKibibytesIsApplied) {
  const std::string long_name(10 * 1024, 'x');
  std::ofstream(data_folder() / "presets.json")
      << R"([{"name":")" << long_name << R"(","grid":[]}])";
  const std::string port = std::to_string(30000 + ::getpid() % 20000);
  auto gridlume = start({"--osc-listen", port});
  const auto [sent, why] =
      run_to_end({"/usr/bin/oscsend", "127.0.0.1", port, "/gridlume/preset", "s", long_name});
  ASSERT_EQ(sent, 0) << why;
  EXPECT_TRUE(eventually([&] { return last_preset() == long_name; }, 5s));
}

// The README's OSC script, taken from the file as it stands (its one ```bash block) and run as
// a user would: `gridlume` from the PATH, a preset "Cold: blue" saved in the window with its
// top-left pad a Toggle. Every command is taken, and the script's own press lights the
// top-left pad, which runs its command (notify-send, here one that records its arguments).
// With a copy already running that does not listen on its port, it says why and ends.
class ReadmeScriptTest : public ProgramIntegrationTest {
 protected:
  void SetUp() override {
    ProgramIntegrationTest::SetUp();
    const std::string readme = read_bytes(from_environment("README"));
    const auto begin = readme.find("```bash\n");
    ASSERT_NE(begin, std::string::npos) << "the README has a bash example";
    const auto end = readme.find("```", begin + 8);
    ASSERT_EQ(readme.find("```bash\n", end + 3), std::string::npos) << "and only one";
    script = readme.substr(begin + 8, end - begin - 8);

    bin = work_folder() / "bin";
    notified = work_folder() / "notified";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(program, bin / "gridlume");
    std::ofstream(bin / "notify-send") << "#!/bin/sh\necho \"$*\" >>" << notified << "\n";
    std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);
    std::ofstream(data_folder() / "presets.json")
        << R"([{"name":"Cold: blue","grid":[[[0,80,255]]],"modes":[["Toggle"]]}])";
  }
  // In a session of its own, so that the script's background programs end with it.
  std::unique_ptr<ChildProcess> run_script() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "PATH=" + bin.string() + ":" + from_environment("PATH"), "/usr/bin/setsid",
        "/bin/bash", "-c", script});
  }

  std::string script;
  std::filesystem::path bin, notified;
};

TEST_F(ReadmeScriptTest, RunsAsWritten) {
  auto shell = run_script();
  EXPECT_TRUE(eventually([&] { return last_preset() == "Cold: blue"; }, 10s))
      << "the script's preset is applied";
  EXPECT_TRUE(eventually([&] { return read_bytes(notified).starts_with("Scene 1\n"); }, 10s))
      << "the script's own press lights the top-left pad and runs its command";
  std::this_thread::sleep_for(1s);  // the sync's states, after it
  EXPECT_EQ(read_bytes(notified), "Scene 1\n") << "once: the sync repeats the state, no change";
  ::kill(-shell->pid(), SIGTERM);
  shell->finish(5s);
  for (const auto& line : shell->lines()) {
    EXPECT_EQ(line.text.find("osc: "), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("not found"), std::string::npos) << line.text;
  }
}

TEST_F(ReadmeScriptTest, EndsWhenACopyAlreadyRunsWithoutItsPort) {
  auto running = start({});
  const auto started = std::chrono::steady_clock::now();
  auto shell = run_script();
  EXPECT_EQ(shell->finish(10s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(shell->wait_for_line(
      "gridlume: Gridlume is already running; --osc-send takes effect only when it starts "
      "(quit it first)",
      0ms));
  EXPECT_FALSE(running->has_exited());
}

// On stage: with --preset-buttons, Shift + scene button 2 applies the second preset, and scene
// LED 2 (green) shows it while LED 1 goes dark.
TEST_F(ProgramIntegrationTest, ShiftAndASceneButtonApplyAPresetOnStage) {
  ChildProcess sim({from_environment("GRIDLUME_SIM"), "--log"});
  ASSERT_TRUE(sim.wait_for_line("ready", 5s));
  auto gridlume = start({"--preset-buttons"});
  ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s));
  ASSERT_TRUE(sim.wait_for([](const std::string& line) { return line == "rx 90 70 01"; }, 5s))
      << "preset A is first and active";
  for (const char* command : {"shift", "scene 2", "scene 2 up", "shift up"}) sim.send_line(command);
  EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 5s));
  EXPECT_TRUE(sim.wait_for([](const std::string& line) { return line == "rx 90 71 01"; }, 5s));
  EXPECT_TRUE(sim.wait_for([](const std::string& line) { return line == "rx 90 70 00"; }, 5s));
}

// Moving lights as users run them: a pad blinking at 1/4 changes about 16 times in 4 s at
// 120 BPM, and twice as often under another program's MIDI clock at 240 BPM; a Remote pad
// shows its program's palette colours, blinking too; a still preset sends nothing but the
// identity probe.
TEST_F(ProgramIntegrationTest, LightsMoveInTempoAndRemotePadsShowWhatTheirProgramSends) {
  // A Launchpad's RGB goes to 127.
  for (const bool launchpad : {false, true}) {
    SCOPED_TRACE(launchpad ? "Launchpad X" : "APC mini mk2");
    check_moving_lights(launchpad);
    if (HasFatalFailure()) return;
  }
}

void ProgramIntegrationTest::check_moving_lights(bool launchpad) {
  write_presets(R"([{"name":"Lights","grid":[[[255,0,0],[0,0,0],[255,255,0]]],)"
                R"("lights":[[{"Blink":"1/4"},"Remote",{"Pulse":"1/4"}]]},)"
                R"({"name":"Still","grid":[[[0,0,255]]]}])",
                "Lights");
  std::vector<std::string> sim_command = {from_environment("GRIDLUME_SIM")};
  if (launchpad) sim_command.insert(sim_command.end(), {"--model", "launchpad-x"});
  ChildProcess sim(sim_command);
  ASSERT_TRUE(sim.wait_for_line("ready", 5s));
  const std::string red = launchpad ? "7F0000" : "FF0000", blue = launchpad ? "00007F" : "0000FF";
  auto gridlume = start();
  ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s));
  const auto ask = [&](const std::string& command, const std::string& answer) {
    const std::size_t from = sim.line_count();
    sim.send_line(command);
    const auto at =
        sim.wait_for([&](const std::string& line) { return line.starts_with(answer); }, 5s, from);
    return at ? sim.lines()[*at].text.substr(answer.size()) : std::string("?");
  };
  const auto changes_over = [&](const char* cell, std::chrono::milliseconds span) {
    const std::string command = std::string("changes ") + cell;
    const int before = std::stoi("0" + ask(command, "changes "));
    std::this_thread::sleep_for(span);
    return std::stoi("0" + ask(command, "changes ")) - before;
  };
  // The colour of the pad in the top row's `col` as the controller shows it now.
  const auto shown = [&](int col) { return ask("dump", "pads ").substr(col * 7, 6); };

  EXPECT_NEAR(changes_over("0 0", 4s), 16, 2) << "120 BPM";
  std::set<std::string> levels;
  for (int sample = 0; sample < 100; ++sample) {  // over two cycles
    levels.insert(shown(2));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(levels.size(), 8u) << "a pulse's levels";
  EXPECT_GE(changes_over("0 2", 2s), 40) << "14 steps a cycle, two cycles a second";
  // Replugged, the controller moves on in the same tempo.
  sim.send_line("unplug");
  ASSERT_TRUE(gridlume->wait_for_line("watcher: device lost", 5s));
  const std::size_t before_replug = gridlume->line_count();
  sim.send_line("replug");
  ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s, before_replug));
  EXPECT_NEAR(changes_over("0 0", 2s), 8, 2) << "after a replug";
  testing::MidiSender clock("Gridlume:Gridlume in", "clock");
  ASSERT_TRUE(clock.connected());
  std::atomic<bool> ticking = true;
  std::thread ticks([&] {
    clock.send({{0xFA}});
    for (auto next = std::chrono::steady_clock::now(); ticking;
         next += std::chrono::microseconds(1000000 / 96)) {
      clock.send({{0xF8}});
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_for(1s);  // a beat to measure the tempo by
  EXPECT_NEAR(changes_over("0 0", 4s), 32, 3) << "240 BPM";
  ticking = false;
  ticks.join();

  testing::MidiSender daw("Gridlume:Gridlume in", "daw");
  ASSERT_TRUE(daw.connected());
  daw.send({{0x96, 0x39, 0x05}});
  EXPECT_TRUE(eventually([&] { return shown(1) == red; }, 5s)) << "palette red";
  daw.send({{0x9E, 0x39, 0x15}});
  EXPECT_GE(changes_over("0 1", 2s), 3) << "blinking";
  daw.send({{0x80, 0x39, 0x00}});
  EXPECT_TRUE(eventually([&] { return shown(1) == "000000"; }, 5s));

  EXPECT_EQ(testing::run_to_end({program, "--preset", "Still"}).first, 0);
  EXPECT_TRUE(eventually([&] { return shown(0) == blue; }, 5s));
  sim.send_line("log on");
  const std::size_t from = sim.line_count();
  std::this_thread::sleep_for(3s);
  sim.send_line("log off");
  const auto lines = sim.lines();
  std::size_t probes = 0;
  for (std::size_t at = from; at < lines.size(); ++at) {
    if (!lines[at].text.starts_with("rx ")) continue;
    EXPECT_TRUE(lines[at].text.starts_with("rx F0 7E")) << lines[at].text;
    ++probes;
  }
  EXPECT_LE(probes, 4u);
  ::kill(gridlume->pid(), SIGTERM);
  EXPECT_EQ(gridlume->finish(10s), 0) << [&] {
    std::string said;
    for (const auto& line : gridlume->lines()) said += line.text + "\n";
    return said;
  }();
}

// Each Launchpad as users run Gridlume with it: Programmer mode on its MIDI interface, the
// grid's colours there (RGB halved), presses answered, a scene button alone applying a preset,
// and Live mode given back when Gridlume is asked to end or its window is closed (no tray to
// hide in). Its DAW interface, listed first and also carrying the model's name, never gets a
// byte.
TEST_F(ProgramIntegrationTest, ALaunchpadIsLitInProgrammerModeOnItsMidiInterfaceAndGivenBack) {
  // With the SysEx device byte, as the sim prints it.
  for (const auto& [model, device] :
       {std::pair{"launchpad-mini-mk3", "0D"}, std::pair{"launchpad-x", "0C"}}) {
    SCOPED_TRACE(model);
    std::ofstream(data_folder() / "last_preset.txt") << "A";
    const std::string header = std::string("rx F0 00 20 29 02 ") + device;
    ChildProcess sim({from_environment("GRIDLUME_SIM"), "--model", model, "--log"});
    ASSERT_TRUE(sim.wait_for_line("ready", 5s)) << [&] {
      std::string said;
      for (const auto& line : sim.lines()) said += line.text + "\n";
      return said;
    }();
    auto gridlume = start({"--preset-buttons"});
    ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s));
    EXPECT_TRUE(sim.wait_for_line(header + " 0E 01 F7", 5s)) << "Programmer mode";
    EXPECT_TRUE(sim.wait_for_line("rx B0 59 15", 5s)) << "scene LED 1 green: preset A is active";

    // Pad (0, 0) of "A" is a red Toggle pad: a press lights it at full red.
    const std::size_t from = sim.line_count();
    sim.send_line("press 0 0");
    sim.send_line("release 0 0");
    EXPECT_TRUE(sim.wait_for_line(header + " 03 03 51 7F 00 00 F7", 5s, from));
    EXPECT_TRUE(eventually([&] {
      const std::size_t asked = sim.line_count();
      sim.send_line("dump");
      const auto dump =
          sim.wait_for([](const std::string& line) { return line.starts_with("pads"); }, 2s, asked);
      return dump && sim.lines()[*dump].text.starts_with("pads 7F0000 000000");
    }));

    // No Shift on a Launchpad: scene button 2 (the right column's second, 79) alone applies B.
    sim.send_line("scene 2");
    sim.send_line("scene 2 up");
    EXPECT_TRUE(eventually([&] { return last_preset() == "B"; }, 5s));
    EXPECT_TRUE(sim.wait_for_line("rx B0 4F 15", 5s));

    // Asked to end; or, without a tray to hide in, its window closed.
    if (std::string(model) == "launchpad-x") {
      const std::string window =
          testing::run_to_end({"/usr/bin/xdotool", "search", "--name", "^Gridlume$"}).second;
      EXPECT_TRUE(testing::close_window(window.substr(0, window.find('\n')),
                                        [&] { return gridlume->has_exited(); }));
    } else {
      ::kill(gridlume->pid(), SIGTERM);
    }
    EXPECT_EQ(gridlume->finish(10s), 0);
    EXPECT_TRUE(sim.wait_for_line(header + " 0E 00 F7", 5s)) << "Live mode again";
    sim.send_line("mode");
    EXPECT_TRUE(sim.wait_for_line("mode live", 5s));
    sim.send_line("daw");
    EXPECT_TRUE(sim.wait_for_line("daw 0", 5s));
  }
}

// The system asks the program to end (a logout, `kill`, Ctrl+C) while presses, OSC commands,
// preset changes and tray refreshes flow: it ends at once with status 0, and its files are
// whole, with no save cut short.
TEST_F(ProgramIntegrationTest, EndsWithStatusZeroWhenTheSystemAsksWhileBusy) {
  ChildProcess watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  ASSERT_TRUE(watcher.wait_for_line("watching", 10s));
  const std::string presets_before = read_bytes(data_folder() / "presets.json");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal));
    ChildProcess sim({from_environment("GRIDLUME_SIM")});
    ASSERT_TRUE(sim.wait_for_line("ready", 5s));
    const int port = 30000 + ::getpid() % 20000;
    auto gridlume = start({"--osc-listen", std::to_string(port)});
    ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s));

    const auto asked = [&] {
      testing::BusyTraffic traffic(sim, static_cast<std::uint16_t>(port), "A", "B");
      std::this_thread::sleep_for(1500ms);
      const auto now = std::chrono::steady_clock::now();
      ::kill(gridlume->pid(), signal);
      return now;
    }();
    const int status = gridlume->finish(10s);
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(status, 0);
    EXPECT_LT(took, 2s) << "at once (a second is the goal; two allow for a loaded machine)";
    EXPECT_EQ(read_bytes(data_folder() / "presets.json"), presets_before);
    const std::string last = last_preset();
    EXPECT_TRUE(last == "A" || last == "B") << last;
    for (const auto& file : std::filesystem::directory_iterator(data_folder()))
      EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos)
          << file.path() << ": a save was cut short";
  }
}

// Start at login, read back by the desktop's own tools: desktop-file-validate and GLib's
// parser give back the very arguments; what a desktop entry cannot hold is refused.
class AutostartTest : public ProgramIntegrationTest {
 protected:
  std::filesystem::path entry() const {
    return work_folder() / "home/.config/autostart/gridlume.desktop";
  }
  std::pair<int, std::string> autostart(std::vector<std::string> arguments, bool with_home = true) {
    std::vector<std::string> command = {"/usr/bin/env", "-u", "XDG_CONFIG_HOME"};
    if (with_home) {
      command.push_back("HOME=" + (work_folder() / "home").string());
    } else {
      command.insert(command.end(), {"-u", "HOME"});
    }
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_to_end(command);
  }
};

// An entry naming a program in a build folder is written, with a note that it will break; a
// copy of the same program elsewhere gets none.
TEST_F(AutostartTest, AnEntryIntoABuildFolderComesWithANote) {
  const std::string note = "gridlume: note: the start at login runs ";
  const auto [status, output] = autostart({"--autostart", "on"});
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(
      output.find(note + std::filesystem::canonical(program).string() + ", in a build folder"),
      std::string::npos)
      << output;

  std::filesystem::create_directories(work_folder() / "bin");
  std::filesystem::copy_file(program, work_folder() / "bin/gridlume");
  program = (work_folder() / "bin/gridlume").string();
  const auto [installed_status, installed_output] = autostart({"--autostart", "on"});
  ASSERT_EQ(installed_status, 0) << installed_output;
  EXPECT_EQ(installed_output.find(note), std::string::npos) << installed_output;
}

TEST_F(AutostartTest, TheEntryIsValidAndParsesBackIntoTheSameArguments) {
  const auto [status, output] =
      autostart({"--autostart", "on", "--forward-port", "Loop \"1\" $HOME 100% \\", "--osc-send",
                 "127.0.0.1:9000"});
  ASSERT_EQ(status, 0) << output;
  const auto [valid, complaints] = run_to_end({"/usr/bin/desktop-file-validate", entry().string()});
  EXPECT_EQ(valid, 0) << complaints;
  const auto [parsed, argv] =
      run_to_end({"/usr/bin/python3", "-c",
                  "import sys\n"
                  "from gi.repository import Gio, GLib\n"
                  "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                  "for word in GLib.shell_parse_argv(info.get_commandline())[1]:\n"
                  "    print(word.replace('%%', '%'))  # the one field code, expanded at launch\n",
                  entry().string()});
  EXPECT_EQ(parsed, 0) << argv;
  EXPECT_EQ(argv, std::filesystem::canonical(program).string() +
                      "\n--hidden\n--forward-port\nLoop \"1\" $HOME 100% \\\n--osc-send\n"
                      "127.0.0.1:9000\n");
}

TEST_F(AutostartTest, WhatCannotBeWrittenIsRefusedAndNothingIsLeftBehind) {
  for (const std::string& value : {std::string("a\nb"), std::string("a\rb"), std::string("\xFF")}) {
    const auto [status, output] = autostart({"--autostart", "on", "--forward-port", value});
    EXPECT_EQ(status, 2) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_FALSE(std::filesystem::exists(entry().parent_path()) &&
                 !std::filesystem::is_empty(entry().parent_path()));
  }
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(work_folder());
  const auto [status, output] = autostart({"--autostart", "on"}, false);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 2) << output;
  EXPECT_FALSE(std::filesystem::exists(work_folder() / ".config"))
      << "nothing in the current folder";
}

TEST_F(AutostartTest, LinksAndFoldersPlantedBesideTheEntryAreNeverFollowed) {
  std::filesystem::create_directories(entry().parent_path());
  const std::filesystem::path victim = work_folder() / "victim.txt";
  std::ofstream(victim) << "mine";
  std::filesystem::create_symlink(victim, entry().string() + ".new");
  ASSERT_EQ(autostart({"--autostart", "on"}).first, 0);
  EXPECT_EQ(read_bytes(victim), "mine");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(entry())));
  ASSERT_EQ(autostart({"--autostart", "off"}).first, 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry())));

  std::filesystem::create_symlink(victim, entry());  // not an entry Gridlume wrote
  EXPECT_EQ(autostart({"--autostart", "off"}).first, 2);
  EXPECT_TRUE(std::filesystem::is_symlink(entry()));
  std::filesystem::remove(entry());

  std::filesystem::create_directory(entry());
  EXPECT_EQ(autostart({"--autostart", "on"}).first, 2);
  EXPECT_EQ(autostart({"--autostart", "off"}).first, 2);
  EXPECT_TRUE(std::filesystem::is_directory(entry()));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& file :
       std::filesystem::directory_iterator(entry().parent_path()))
    ++files;
  EXPECT_EQ(files, 2u) << "the folder and the planted link, no debris";
}

bool jack_lists(const std::string& port) {
  const std::string ports = run_to_end({"/usr/bin/jack_lsp"}, 5s).second;
  return ports.find(port + "\n") != std::string::npos;
}

// Restarting the JACK server (as a JACK panel does to change the buffer size) under the whole
// program, stopped in each way, with and without its own port: it follows every time. The
// server leaves its clients' wake-up files behind, as it does on users' machines. Last: the
// server that with_jack.sh started is replaced by the test's own.
TEST_F(ProgramIntegrationTest, FollowsJackServerRestartsStoppedInEveryWay) {
  if (testing::on_alsa_sequencer()) GTEST_SKIP() << "a JACK server's restarts";
  const std::string first_server = from_environment("GRIDLUME_JACKD_PID");
  ASSERT_FALSE(first_server.empty()) << "run through with_jack.sh";
  int server_pid = std::stoi(first_server);
  std::vector<std::unique_ptr<JackServer>> servers;
  ChildProcess watcher({"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  ASSERT_TRUE(watcher.wait_for_line("watching", 10s));

  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "with the port Gridlume" : "--no-forward");
    auto sim =
        std::make_unique<ChildProcess>(std::vector<std::string>{from_environment("GRIDLUME_SIM")});
    ASSERT_TRUE(sim->wait_for_line("ready", 5s));
    std::ofstream(data_folder() / "last_preset.txt") << "A";
    auto gridlume =
        start(forward ? std::vector<std::string>{} : std::vector<std::string>{"--no-forward"});
    ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s));
    bool lit = false;
    for (const int signal : {SIGTERM, SIGINT, SIGKILL, SIGTERM, SIGINT}) {
      SCOPED_TRACE("server stopped by signal " + std::to_string(signal));
      const std::size_t lines_before = gridlume->line_count();
      ::kill(server_pid, signal);
      ASSERT_TRUE(eventually([&] { return process_ended(server_pid); }, 10s));
      // Reaped: JACK takes a server whose process still exists (a zombie) for a running one.
      if (!servers.empty()) servers.back()->stop();
      ASSERT_TRUE(gridlume->wait_for_line("watcher: device lost", 5s, lines_before));
      sim.reset();

      servers.push_back(std::make_unique<JackServer>());
      server_pid = servers.back()->pid();
      ASSERT_TRUE(servers.back()->answers(10s)) << servers.back()->output();
      sim = std::make_unique<ChildProcess>(
          std::vector<std::string>{from_environment("GRIDLUME_SIM")});
      ASSERT_TRUE(sim->wait_for_line("ready", 5s));

      ASSERT_TRUE(gridlume->wait_for_line("watcher: connected", 10s, lines_before))
          << (gridlume->has_exited() ? "the program ended" : "");
      EXPECT_TRUE(testing::first_pad_shows(*sim, lit ? "FF0000" : "330000"))
          << "the controller shows the grid";
      if (forward) {
        EXPECT_TRUE(eventually([] { return jack_lists("Gridlume:Gridlume"); }));
      }
      sim->send_line("press 0 0");
      sim->send_line("release 0 0");
      lit = !lit;
      EXPECT_TRUE(testing::first_pad_shows(*sim, lit ? "FF0000" : "330000"))
          << "a press is answered";
    }
    EXPECT_FALSE(gridlume->has_exited());
    ::kill(gridlume->pid(), SIGKILL);
  }
  // The last server ends with the test, stopped as a user would stop it.
  EXPECT_TRUE(servers.back()->stop()) << servers.back()->output();
}

}  // namespace
}  // namespace gridlume
