// Pads that do things, on the whole program as users run it (through with_jack.sh and
// with_xvfb.sh), each kind with a real peer: a program that records its arguments and
// environment, an OSC receiver (liblo's oscdump), a JACK client on "Gridlume"
// (jack_midi_dump), an HTTP server in the test, and an X client that records the keys it gets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/child_process.h"
#include "support/http_recorder.h"
#include "support/integration_fixture.h"

namespace gridlume {
namespace {

[[maybe_unused]] const bool has_its_services = testing::require_environment(
    {"JACK_DEFAULT_SERVER", "DISPLAY", "GRIDLUME_BIN", "GRIDLUME_SIM", "X11_PROBE"},
    "actions_integration");

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::from_environment;
using testing::HttpRecorder;
using testing::run_to_end;

using testing::printed;
using testing::read_bytes;

class ActionsIntegrationTest : public testing::IntegrationTest {
 protected:
  void SetUp() override {
    home = work_folder();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    // Records its arguments, its environment and its folder, one file per start, and says
    // hello on its standard output.
    recorder = home / "recorder";
    std::ofstream(recorder)
        << "#!/bin/sh\n"
           "out=\"$HOME/ran.$GRIDLUME_ROW.$GRIDLUME_COL.$GRIDLUME_LIT\"\n"
           "{ for a in \"$@\"; do echo \"arg $a\"; done\n"
           "  echo \"preset $GRIDLUME_PRESET\"; echo \"cwd $(pwd)\"; } > \"$out.tmp\"\n"
           "mv \"$out.tmp\" \"$out\"\n"
           "echo \"hello from $GRIDLUME_ROW $GRIDLUME_COL\"\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  }

  std::filesystem::path ran(int row, int col, int lit) const {
    return home /
           ("ran." + std::to_string(row) + "." + std::to_string(col) + "." + std::to_string(lit));
  }

  // One preset, "Stage", with `modes` and `actions` (JSON), active at the start.
  void write_preset(const std::string& modes, const std::string& actions) {
    write_presets(R"([{"name":"Stage","grid":[[[255,0,0],[0,255,0],[0,0,255]]],"modes":)" + modes +
                      R"(,"actions":)" + actions + "}]",
                  "Stage");
  }

  // The program, connected to the controller.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> arguments = {}) {
    auto started = start_program(std::move(arguments));
    EXPECT_TRUE(started->wait_for_line("watcher: connected", 20s));
    return started;
  }

  void tap(int row, int col) {
    sim->send_line("press " + std::to_string(row) + " " + std::to_string(col));
    sim->send_line("release " + std::to_string(row) + " " + std::to_string(col));
  }

  std::filesystem::path home;
  std::filesystem::path recorder;
  const std::unique_ptr<ChildProcess> sim = start_sim({"--log"});
  const int port_base = 20000 + ::getpid() % 20000;
};

// A Toggle pad whose press starts a program, whose lighting sends OSC, whose release sends
// MIDI and whose darkening makes an HTTP request; Radio pads whose lit and dark states
// start programs. Each fires with the pad's values, in order, and only for presses:
// feedback from another program and a preset applied fire nothing.
TEST_F(ActionsIntegrationTest, EachKindFiresOnItsEventWithThePadsValues) {
  HttpRecorder http;
  const std::string osc_port = std::to_string(port_base),
                    listen_port = std::to_string(port_base + 1);
  const std::string program = recorder.string();
  write_preset(R"([["Toggle"],[{"Radio":1},{"Radio":1}]])",
               R"([{"pad":[0,0],"on":"press","run":[")" + program + R"(","$row-$col","lit $lit"]},
                   {"pad":[0,0],"on":"lit","osc":{"to":"127.0.0.1:)" +
                   osc_port +
                   R"(","path":"/scene/go","args":[3,"$col","lit=$lit",0.5]}},
                   {"pad":[0,0],"on":"release","midi":[176,20,127]},
                   {"pad":[0,0],"on":"dark","http":{"method":"POST","url":"http://127.0.0.1:)" +
                   std::to_string(http.port()) + R"(/hook?row=$row","body":"lit=$lit"}},
                   {"pad":[1,0],"on":"lit","run":[")" +
                   program + R"("]},
                   {"pad":[1,0],"on":"dark","run":[")" +
                   program + R"("]},
                   {"pad":[1,1],"on":"lit","run":[")" +
                   program + R"("]}])");
  ChildProcess oscdump({"/usr/bin/oscdump", "-L", osc_port});
  ChildProcess midi_dump({"/usr/bin/jack_midi_dump", "action-monitor"});
  // What Gridlume tells other programs, to know when it has taken feedback.
  const std::string states_port = std::to_string(port_base + 3);
  ChildProcess states({"/usr/bin/oscdump", "-L", states_port});
  auto gridlume = start({"--osc-listen", listen_port, "--osc-send", "127.0.0.1:" + states_port});
  // jack_midi_dump makes its port a moment after it starts; once connected it is told the 64
  // pad states, as any program that connects late is.
  ASSERT_TRUE(eventually([] {
    return run_to_end({"/usr/bin/jack_connect", "Gridlume:Gridlume", "action-monitor:input"})
               .first == 0;
  }));
  const auto pad_states_told = [&] {
    std::size_t states_seen = 0;
    for (const auto& line : midi_dump.lines())
      if (line.text.find(": 80 ") != std::string::npos ||
          line.text.find(": 90 ") != std::string::npos)
        ++states_seen;
    return states_seen;
  };
  EXPECT_TRUE(eventually([&] { return pad_states_told() >= 64; }, 5s)) << pad_states_told();

  tap(0, 0);  // lit
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ran(0, 0, 1)); }, 5s));
  EXPECT_EQ(read_bytes(ran(0, 0, 1)),
            "arg 0-0\narg lit 1\npreset Stage\ncwd " + home.string() + "\n");
  EXPECT_TRUE(gridlume->wait_for_line("action: hello from 0 0", 5s));
  // oscdump -L starts each line with the time.
  EXPECT_TRUE(oscdump.wait_for(
      [](const std::string& line) {
        return line.ends_with(" /scene/go iisf 3 0 \"lit=1\" 0.500000");
      },
      5s));
  EXPECT_TRUE(midi_dump.wait_for(
      [](const std::string& line) { return line.find(": b0 14 7f") != std::string::npos; }, 5s))
      << "Gridlume printed:\n"
      << printed(*gridlume);
  tap(0, 0);  // dark
  EXPECT_TRUE(eventually([&] { return http.requests().size() == 1; }, 5s));
  EXPECT_EQ(http.requests(), std::vector<std::string>{"POST /hook?row=0 HTTP/1.1|lit=0"});
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran(0, 0, 0)); }, 5s));

  // Radio: (1, 0) lights, then (1, 1) lights and darkens it.
  tap(1, 0);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran(1, 0, 1)); }, 5s));
  tap(1, 1);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran(1, 1, 1)); }, 5s));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran(1, 0, 0)); }, 5s));

  // Feedback over OSC lights (0, 0) and (1, 0); the preset applied again darkens every pad.
  // None of it fires anything: the pads' lights show it, and no program, request or message
  // follows.
  for (const auto& file : std::filesystem::directory_iterator(home))
    if (file.path().filename().string().starts_with("ran.")) std::filesystem::remove(file);
  const std::size_t osc_before = oscdump.line_count(), http_before = http.requests().size();
  ASSERT_EQ(run_to_end({"/usr/bin/oscsend", "127.0.0.1", listen_port, "/gridlume/lit", "iii", "0",
                        "0", "1"})
                .first,
            0);
  ASSERT_EQ(run_to_end({"/usr/bin/oscsend", "127.0.0.1", listen_port, "/gridlume/lit", "iii", "1",
                        "0", "1"})
                .first,
            0);
  const auto told = [&](const std::string& message) {
    return states.wait_for([&](const std::string& line) { return line.ends_with(message); }, 5s)
        .has_value();
  };
  EXPECT_TRUE(told(" /gridlume/pad iii 0 0 1"));
  EXPECT_TRUE(told(" /gridlume/pad iii 1 0 1"));
  ASSERT_EQ(
      run_to_end({"/usr/bin/oscsend", "127.0.0.1", listen_port, "/gridlume/preset", "s", "Stage"})
          .first,
      0);
  EXPECT_TRUE(told(" /gridlume/preset s \"Stage\""));
  std::this_thread::sleep_for(500ms);  // what a wrongly fired action would take, and more
  EXPECT_EQ(oscdump.line_count(), osc_before);
  EXPECT_EQ(http.requests().size(), http_before);
  for (const auto& file : std::filesystem::directory_iterator(home))
    EXPECT_FALSE(file.path().filename().string().starts_with("ran.")) << file.path();
  EXPECT_EQ(gridlume->stop(SIGTERM, 10s), 0);
}

// What cannot be done is one line each, on standard error, and Gridlume runs on: a program
// that cannot start, a receiver that is down, an HTTP server that never answers, a MIDI
// message with no port to go to. The 17th program running at once is refused.
TEST_F(ActionsIntegrationTest, FailuresAreOneLineEachAndGridlumeRunsOn) {
  HttpRecorder silent(false);
  const std::string down_port = std::to_string(port_base + 2);
  const std::string sleeper = R"(["/bin/sleep","3"])";
  std::string sixteen_sleepers;
  for (int sleeping = 0; sleeping < 17; ++sleeping)
    sixteen_sleepers += R"(,{"pad":[0,4],"on":"press","run":)" + sleeper + "}";
  write_preset(R"([["Momentary"]])",
               R"([{"pad":[0,0],"on":"press","run":["/no/such/program","x"]},
                   {"pad":[0,1],"on":"press","osc":{"to":"127.0.0.1:)" +
                   down_port +
                   R"(","path":"/x","args":[]}},
                   {"pad":[0,2],"on":"press","http":{"url":"http://127.0.0.1:)" +
                   std::to_string(silent.port()) + R"(/slow"}},
                   {"pad":[0,3],"on":"press","midi":[144,1,2]})" +
                   sixteen_sleepers + "]");
  auto gridlume = start({"--no-forward"});
  const auto said = [&](const std::string& line) {
    return gridlume->wait_for_line(line, 10s).has_value();
  };
  tap(0, 0);
  EXPECT_TRUE(said("action: '/no/such/program' not started: No such file or directory"));
  tap(0, 1);
  EXPECT_TRUE(said("action: osc /x to 127.0.0.1:" + down_port + ": nothing receives there"));
  tap(0, 3);
  EXPECT_TRUE(said("action: midi not sent: the port \"Gridlume\" is not open"));
  tap(0, 4);
  EXPECT_TRUE(said("action: '/bin/sleep' not started: 16 programs started by actions are running"));
  tap(0, 2);
  EXPECT_TRUE(gridlume->wait_for(
      [&](const std::string& line) {
        return line.starts_with("action: http GET http://127.0.0.1:" +
                                std::to_string(silent.port()) + "/slow: ") &&
               line.find("imed out") != std::string::npos;
      },
      15s));
  // One line for each, and the pads are still answered.
  std::size_t action_lines = 0;
  for (const auto& line : gridlume->lines()) action_lines += line.text.starts_with("action: ");
  EXPECT_EQ(action_lines, 5u);
  const std::size_t from = sim->line_count();
  sim->send_line("press 0 0");
  EXPECT_TRUE(
      sim->wait_for([](const std::string& line) { return line.starts_with("rx "); }, 5s, from));
  EXPECT_EQ(gridlume->stop(SIGTERM, 10s), 0);
}

// An entry that is not one valid action is named in one line, the rest of the preset loads
// and fires, and the next save from the window keeps the file as it was written beside the
// new one. The dialog then shows the entry that loaded (its screenshot is kept).
TEST_F(ActionsIntegrationTest, AnInvalidEntryIsNamedAndTheFileSurvivesTheNextSave) {
  write_preset(R"([["Static"]])", R"([{"pad":[0,0],"on":"press","run":[")" + recorder.string() +
                                      R"("]},{"pad":[0,0],"on":"press","beep":[1]}])");
  const std::string written = read_bytes(data_folder() / "presets.json");
  auto gridlume = start();
  EXPECT_TRUE(gridlume->wait_for_line(
      "presets: preset 'Stage': action 2 skipped: unknown kind 'beep'", 0s));
  tap(0, 0);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran(0, 0, 0)); }, 5s));

  const std::string window =
      run_to_end({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Gridlume$"}).second;
  const std::string id = window.substr(0, window.find('\n'));
  const auto click_at = [&](int x, int y) {
    run_to_end({"/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x),
                std::to_string(y), "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mouseup", "1",
                "sleep", "0.2"});
  };
  click_at(590, 566);  // PRESETS: the name field
  run_to_end({"/usr/bin/xdotool", "type", "--window", id, "--delay", "40", "Saved"});
  run_to_end({"/usr/bin/xdotool", "key", "--window", id, "--delay", "40", "Return"});
  ASSERT_TRUE(eventually(
      [&] { return read_bytes(data_folder() / "presets.json").find("Saved") != std::string::npos; },
      5s));
  std::vector<std::string> kept;
  for (const auto& file : std::filesystem::directory_iterator(data_folder()))
    if (file.path().filename().string().starts_with("presets.json.damaged-"))
      kept.push_back(read_bytes(file.path()));
  EXPECT_EQ(kept, std::vector<std::string>{written});
  const std::string saved = read_bytes(data_folder() / "presets.json");
  EXPECT_NE(saved.find(R"({"name":"Saved",)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("actions":[{"pad":[0,0],"on":"press","run":[)"), std::string::npos)
      << "the saved preset keeps the pad's action: " << saved;

  click_at(70, 80);    // the top-left pad
  click_at(830, 587);  // ACTIONS: Edit...
  run_to_end(
      {"/usr/bin/import", "-window", id, from_environment("ARTIFACT_DIR") + "/window-actions.png"});
  EXPECT_EQ(gridlume->stop(SIGTERM, 10s), 0);
}

// A key combination reaches the window that has the keyboard focus.
TEST_F(ActionsIntegrationTest, KeysAreTypedIntoTheFocusedWindow) {
  write_preset(R"([["Static"]])", R"([{"pad":[0,0],"on":"press","keys":"ctrl+shift+m"},
                                      {"pad":[0,0],"on":"release","keys":"F5"}])");
  auto gridlume = start();
  ChildProcess window({from_environment("X11_PROBE"), "keys", "30"});
  ASSERT_TRUE(window.wait_for_line("ready", 10s));
  tap(0, 0);
  // Control and Shift held (state 5) when M is pressed.
  EXPECT_TRUE(window.wait_for_line("press m 5", 5s));
  EXPECT_TRUE(window.wait_for_line("press F5 0", 5s));
  for (const auto& line : gridlume->lines()) EXPECT_FALSE(line.text.starts_with("action: "));
  EXPECT_EQ(gridlume->stop(SIGTERM, 10s), 0);
}

}  // namespace
}  // namespace gridlume
