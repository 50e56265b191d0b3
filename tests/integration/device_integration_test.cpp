// The device link end to end on a real MIDI service: the shared state and the watcher against
// gridlume-sim, which owns real MIDI ports. Run through with_jack.sh on a JACK server, and
// through tests/alsa_seq/with_alsa_seq.sh on the test ALSA sequencer: the same tests, with
// other programs played on the service that runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include "connection/watcher.h"
#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"
#include "osc/osc_input.h"
#include "osc/osc_messages.h"
#include "osc/osc_output.h"
#include "state/input_routers.h"
#include "state/shared_state.h"
#include "support/child_process.h"
#include "support/integration_fixture.h"
#include "support/jack_server_events.h"
#include "support/midi_peers.h"
#include "support/seq_peer.h"
#include "support/temp_data_home.h"
#include "support/thread_census.h"
#include "support/watcher_thread.h"

namespace gridlume {
namespace {

[[maybe_unused]] const bool has_its_services =
    testing::on_alsa_sequencer()
        ? testing::require_environment({"GRIDLUME_TEST_SEQ", "GRIDLUME_SIM"},
                                       "device_integration_alsa")
        : testing::require_environment(
              {"JACK_DEFAULT_SERVER", "GRIDLUME_JACKD_PID", "GRIDLUME_SIM"}, "device_integration");

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::connect_ports;
using testing::EchoingPeer;
using testing::eventually;
using testing::hex;
using testing::JackPeer;
using testing::MidiRecorder;
using testing::MidiSender;
using testing::WatcherThread;

// The "pads" line gridlume-sim prints for a grid as the controller should show it.
// As the sim dumps them: the APC's colours 0-255, or a Launchpad's halved to 0-127.
std::string expected_dump(const PadGrid& grid, bool launchpad = false) {
  const auto shown = [&](std::uint8_t channel) {
    return launchpad ? (channel * 127 + 127) / 255 : int(channel);
  };
  std::string line = "pads";
  char colour[8];
  for (const LedEntry& entry : all_led_entries(grid)) {
    std::snprintf(colour, sizeof colour, " %02X%02X%02X", shown(entry.r), shown(entry.g),
                  shown(entry.b));
    line += colour;
  }
  return line;
}

using testing::process_ended;

// A UDP port nobody uses right now, for a listener started next.
std::uint16_t free_udp_port() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(probe);
  return ntohs(address.sin_port);
}

// The first IPv4 address of this computer outside 127.0.0.0/8, in network byte order.
std::optional<in_addr> non_loopback_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if (ntohl(address.s_addr) >> 24 != 127) found = address;
  }
  ::freeifaddrs(list);
  return found;
}

// Sends one OSC packet to 127.0.0.1:`port` from a socket bound to `source`.
bool send_udp(const OscPacket& packet, std::uint16_t port, in_addr source) {
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  from.sin_addr = source;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const bool sent =
      ::bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(packet.size());
  ::close(sender);
  return sent;
}

class DeviceIntegrationTest : public testing::IntegrationTest {
 protected:
  // Asks for dumps until the device's pads equal the grid's LEDs.
  bool device_shows(ChildProcess& sim, const PadGrid& grid, std::chrono::milliseconds timeout = 8s,
                    bool launchpad = false) {
    const std::string wanted = expected_dump(grid, launchpad);
    return testing::sim_pads_match(
        sim, [&](const std::string& pads) { return pads == wanted; }, timeout);
  }

  // The controller connected, pad states going to the port "Gridlume", and a client on it that
  // has taken the 64 states a client gets on connecting.
  struct Forwarding {
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<WatcherThread> watcher;
    std::unique_ptr<MidiRecorder> recorder;
  };
  // With `feedback`, "Gridlume in" takes feedback too.
  void start_forwarding(Forwarding& forwarding, bool feedback = false) {
    forwarding.sim = start_sim();
    const ForwardTarget own = {ForwardTarget::Kind::VirtualPort, {}};
    forwarding.watcher =
        std::make_unique<WatcherThread>(state, own, feedback ? own : ForwardTarget{});
    ASSERT_TRUE(
        forwarding.watcher->wait_for("forward: pad states go to the MIDI port 'Gridlume'", 5s));
    if (feedback) {
      ASSERT_TRUE(
          forwarding.watcher->wait_for("feedback: taken from the MIDI port 'Gridlume in'", 5s));
    }
    ASSERT_TRUE(forwarding.watcher->wait_for("watcher: connected", 5s));
    forwarding.recorder = std::make_unique<MidiRecorder>("Gridlume:Gridlume");
    ASSERT_TRUE(forwarding.recorder->connected());
    ASSERT_TRUE(forwarding.recorder->take_present());
    ASSERT_TRUE(device_shows(*forwarding.sim, state->engine().grid_snapshot()));
  }

  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
};

TEST_F(DeviceIntegrationTest, ConnectClearsEveryLedThenPaintsTheGridAfterTheSettleDelay) {
  const PadCell cells[] = {{0, 0}, {7, 7}};
  state->engine().set_colors(cells, {255, 128, 0});
  auto sim = start_sim({"--log"});
  WatcherThread watcher(state);

  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  EXPECT_TRUE(eventually([&] { return state->engine().outputs().connected(); }));
  const auto refresh_done = sim->wait_for(
      [](const std::string& line) { return line.starts_with("rx F0 47 7F 4F 24 02 00 18"); }, 5s);
  ASSERT_TRUE(refresh_done);

  std::vector<testing::OutputLine> received;
  for (const auto& line : sim->lines())
    if (line.text.starts_with("rx ")) received.push_back({line.text.substr(3), line.arrived});
  const std::vector<MidiMessage> clear = apc_clear_messages();
  ASSERT_GE(received.size(), clear.size() + 2);
  for (std::size_t i = 0; i < clear.size(); ++i) ASSERT_EQ(received[i].text, hex(clear[i])) << i;
  const auto refresh = apc_led_messages(all_led_entries(state->engine().grid_snapshot()));
  EXPECT_EQ(received[80].text, hex(refresh[0]));
  EXPECT_EQ(received[81].text, hex(refresh[1]));
  // The settle delay is 800 ms; allow for the pipe delivering the clear lines late.
  EXPECT_GE(received[80].arrived - received[79].arrived, 700ms);
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
}

TEST_F(DeviceIntegrationTest, PadPressesLightAndDarkenPadsOnTheDevice) {
  const PadCell momentary[] = {{0, 0}}, toggle[] = {{0, 1}}, radio[] = {{1, 0}, {1, 1}};
  const PadCell all[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}};  // (2, 0) stays Static
  state->engine().set_colors(all, {200, 100, 50});
  state->engine().set_modes(momentary, PadMode::momentary());
  state->engine().set_modes(toggle, PadMode::toggle());
  state->engine().set_modes(radio, PadMode::radio(1));
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  PadGrid expected = state->engine().grid_snapshot();
  const auto press_and_check = [&](const std::string& command, int row, int col, bool pressed) {
    sim->send_line(command);
    if (pressed)
      press(expected, row, col);
    else
      release(expected, row, col);
    EXPECT_TRUE(device_shows(*sim, expected)) << command;
    EXPECT_EQ(state->engine().grid_snapshot(), expected) << command;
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
            hex(apc_led_messages(std::vector<LedEntry>{{PadCell{0, 1}, 40, 20, 10}})[0]));
}

// Told by the service, not found by the periodic pass: here there is none after the first.
// With its port "Gridlume", as users run it: a JACK client with no port at all is inactive
// and hears of nothing until the next pass.
TEST_F(DeviceIntegrationTest, UnplugIsNoticedAndReplugRepaintsTheGrid) {
  auto sim = start_sim();
  WatcherThread watcher(state, {ForwardTarget::Kind::VirtualPort, {}}, {}, std::chrono::hours(1));
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));

  sim->send_line("unplug");
  ASSERT_TRUE(watcher.wait_for("watcher: device lost", 3s));
  EXPECT_TRUE(eventually([&] { return !state->engine().outputs().connected(); }));

  const PadCell cell[] = {{4, 4}};
  state->engine().set_colors(cell, {10, 20, 30});  // changed while unplugged
  const std::size_t lines_so_far = watcher.log().size();
  sim->send_line("replug");
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s, lines_so_far));
  EXPECT_TRUE(eventually([&] { return state->engine().outputs().connected(); }));
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
}

// Each Launchpad through the watcher: Programmer mode on connect, the grid's colours, a press
// answered, Programmer mode and the colours again after a replug (the device comes back in
// Live mode, dark), and Live mode given back.
TEST_F(DeviceIntegrationTest, ALaunchpadIsTakenOverRepaintedAfterAReplugAndGivenBack) {
  for (const char* model : {"launchpad-mini-mk3", "launchpad-x"}) {
    SCOPED_TRACE(model);
    state = std::make_shared<SharedState>(InitialState{});
    const PadCell toggle[] = {{0, 0}}, warm[] = {{4, 4}};
    state->engine().set_modes(toggle, PadMode::toggle());
    state->engine().set_colors(toggle, {0, 0, 255});
    state->engine().set_colors(warm, {250, 120, 10});
    auto sim = start_sim({"--model", model});
    const auto in_mode = [&](const std::string& mode) {
      return eventually([&] {
        const std::size_t from = sim->line_count();
        sim->send_line("mode");
        return sim->wait_for_line(mode, 1s, from).has_value();
      });
    };
    auto watcher = std::make_unique<WatcherThread>(state);
    ASSERT_TRUE(watcher->wait_for("watcher: connected", 5s));
    EXPECT_TRUE(in_mode("mode programmer"));
    EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot(), 8s, true));
    PadGrid expected = state->engine().grid_snapshot();
    press(expected, 0, 0);
    sim->send_line("press 0 0");
    sim->send_line("release 0 0");
    EXPECT_TRUE(device_shows(*sim, expected, 8s, true));

    const std::size_t before = watcher->log().size();
    sim->send_line("unplug");
    std::this_thread::sleep_for(50ms);
    sim->send_line("replug");
    ASSERT_TRUE(watcher->wait_for("watcher: connected", 5s, before));
    EXPECT_TRUE(in_mode("mode programmer"));
    EXPECT_TRUE(device_shows(*sim, expected, 8s, true));

    state->engine().outputs().give_back_controller();  // as Quit does
    EXPECT_TRUE(in_mode("mode live"));
    sim->send_line("daw");
    EXPECT_TRUE(sim->wait_for_line("daw 0", 5s));
  }
}

// A Launchpad whose interfaces' names cannot tell them apart (a second unit's name, cut by
// the kernel to the same 31 characters), or that stands in a client named as another model:
// its MIDI interface is taken over and lit, its DAW interface gets nothing.
TEST_F(DeviceIntegrationTest, ALaunchpadsDawInterfaceGetsNothingWhateverItsName) {
  const std::pair<const char*, const char*> cases[] = {
      {"launchpad-mini-mk3", "Launchpad Mini MK3 (2nd unit)"},
      {"launchpad-x", "APC mini mk2"},
  };
  for (const auto& [model, name] : cases) {
    SCOPED_TRACE(name);
    state = std::make_shared<SharedState>(InitialState{});
    const PadCell warm[] = {{4, 4}};
    state->engine().set_colors(warm, {250, 120, 10});
    auto sim = start_sim({"--model", model, "--name", name});
    WatcherThread watcher(state);
    ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
    EXPECT_EQ(state->engine().outputs().model().model_name(),
              std::string_view(model) == "launchpad-x" ? "Launchpad X" : "Launchpad Mini MK3");
    EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot(), 8s, true));
    sim->send_line("daw");
    EXPECT_TRUE(sim->wait_for_line("daw 0", 5s));
  }
}

// A controller that goes and comes back at once (a brown-out, a USB bridge making its ports
// again) has ports of the same names, without our connections: noticed all the same.
TEST_F(DeviceIntegrationTest, AReplugOfFiftyMillisecondsIsNoticedAndAPressAnswered) {
  const PadCell toggle[] = {{0, 0}};
  state->engine().set_modes(toggle, PadMode::toggle());
  state->engine().set_colors(toggle, {0, 0, 255});
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  const std::size_t before = watcher.log().size();
  sim->send_line("unplug");
  std::this_thread::sleep_for(50ms);
  sim->send_line("replug");
  ASSERT_TRUE(watcher.wait_for("watcher: device lost", 3s, before));
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s, before));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  PadGrid expected = state->engine().grid_snapshot();
  press(expected, 0, 0);
  sim->send_line("press 0 0");
  EXPECT_TRUE(device_shows(*sim, expected));
}

// A burst of replugs a few milliseconds apart (a loose cable): the controller is painted once
// it has settled after the last one, not a settle delay or a probe later still.
TEST_F(DeviceIntegrationTest, AfterABurstOfReplugsTheControllerIsPaintedOnceItSettles) {
  const PadCell warm[] = {{3, 3}};
  state->engine().set_colors(warm, {250, 120, 10});
  auto sim = start_sim();
  // With the port "Gridlume", as users run it: the service tells of each replug.
  WatcherThread watcher(state, {ForwardTarget::Kind::VirtualPort, {}});
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  std::mt19937 random(5);
  for (int replug = 0; replug < 20; ++replug) {
    sim->send_line("unplug");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
    sim->send_line("replug");
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 50));
  }
  const auto last = std::chrono::steady_clock::now();
  const auto watcher_said = [&] {  // for a failure's message
    std::string text;
    for (const std::string& line : watcher.log()) text += line + "\n";
    return text;
  };
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()))
      << "connected: " << state->engine().outputs().connected() << "\n"
      << watcher_said();
  // How long after the last replug, for the record (a speed, not asserted here).
  RecordProperty("painted_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - last)
                                      .count()));
}

// A program named by --forward-port and --feedback-port that is closed and opened again is
// connected again and told the 64 states, as a program that connects late is: presses reach
// it, and its feedback lights a pad.
TEST_F(DeviceIntegrationTest, AForwardAndFeedbackPeerThatRestartsIsConnectedAgain) {
  const PadCell toggles[] = {{0, 0}, {0, 1}};
  state->engine().set_modes(toggles, PadMode::toggle());
  auto sim = start_sim();
  auto daw = std::make_unique<MidiRecorder>("", "daw");
  auto daw_out = std::make_unique<MidiSender>("", "dawfb");
  ASSERT_TRUE(daw->connected() && daw_out->connected());
  WatcherThread watcher(state, {ForwardTarget::Kind::NamedPort, "daw:in"},
                        {ForwardTarget::Kind::NamedPort, "dawfb:out"});
  ASSERT_TRUE(watcher.wait_for("forward: pad states go to 'daw:in'", 5s));
  ASSERT_TRUE(watcher.wait_for("feedback: taken from 'dawfb:out'", 5s));
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  EXPECT_TRUE(daw->take_present());

  const std::size_t before = watcher.log().size();
  daw.reset();
  daw_out.reset();
  std::this_thread::sleep_for(1500ms);
  daw = std::make_unique<MidiRecorder>("", "daw");
  daw_out = std::make_unique<MidiSender>("", "dawfb");
  ASSERT_TRUE(watcher.wait_for("forward: pad states go to 'daw:in'", 5s, before));
  ASSERT_TRUE(watcher.wait_for("feedback: taken from 'dawfb:out'", 5s, before));
  EXPECT_TRUE(daw->take_present());
  sim->send_line("press 0 0");
  EXPECT_EQ(daw->wait_for(1), std::vector<std::string>{"90 38 7F"});
  daw_out->send({{0x90, 0x39, 0x7F}});
  EXPECT_TRUE(eventually([&] { return state->engine().grid_snapshot().lit[0][1]; }));
}

TEST_F(DeviceIntegrationTest, DeviceWithoutAnInputPortStillGetsColours) {
  auto sim = start_sim({"--receive-only"});
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  EXPECT_EQ(watcher.log().front(), "apc: no input port — pad presses will not be received");
  const PadCell cell[] = {{3, 5}};
  state->engine().set_colors(cell, {1, 2, 3});
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
}

TEST_F(DeviceIntegrationTest, AnUnfinishedSysExDoesNotDeafenThePads) {
  const PadCell cell[] = {{0, 0}};
  state->engine().set_modes(cell, PadMode::toggle());
  state->engine().set_colors(cell, {0, 200, 0});
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  sim->send_line("send F0 00 20 29");  // no F7
  PadGrid expected = state->engine().grid_snapshot();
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
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  if (testing::on_alsa_sequencer()) {
    // The sequencer announces every client and port that starts or exits.
    testing::SeqPeer announcements("announcements", "System:Announce", [](const auto&) {});
    ASSERT_TRUE(announcements.connected());
    std::this_thread::sleep_for(200ms);  // past the announcement of its own subscription
    const int before = announcements.events();
    std::this_thread::sleep_for(20s);  // twenty watcher passes: presence tests and probes
    EXPECT_EQ(announcements.events(), before);
  } else {
    testing::JackServerEvents server;
    ASSERT_TRUE(server.ok());
    std::this_thread::sleep_for(20s);
    EXPECT_EQ(server.registrations(), 0);
  }
  EXPECT_EQ(watcher.log().back(), "watcher: connected");
}

// On ALSA, everything Gridlume opens is one sequencer client, numbered as Linux tools expect:
// `aconnect -l` lists "Gridlume" as port 0, which a client named alone means (`aseqdump -p
// Gridlume` hears the pads), and "Gridlume in" as port 1; the controller's connection ports
// come after, named for what they are whatever the model.
TEST_F(DeviceIntegrationTest, OneSequencerClientHoldsAllOfGridlumesPorts) {
  if (!testing::on_alsa_sequencer()) GTEST_SKIP() << "the ALSA sequencer's";
  auto sim = start_sim();
  const ForwardTarget own = {ForwardTarget::Kind::VirtualPort, {}};
  WatcherThread watcher(state, own, own);
  ASSERT_TRUE(watcher.wait_for("feedback: taken from the MIDI port 'Gridlume in'", 5s));
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  const auto [status, listed] = testing::run_to_end({"/usr/bin/aconnect", "-l"});
  ASSERT_EQ(status, 0) << listed;
  std::vector<std::string> clients, ports;
  std::istringstream lines(listed);
  bool ours = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("client ")) {
      ours = line.find(": 'Gridlume'") != std::string::npos;
      if (ours) clients.push_back(line);
    } else if (ours && line.starts_with("    ")) {
      const auto first = line.find('\''), last = line.rfind('\'');
      const std::string number = line.substr(4, line.find(' ', 4) - 4);
      std::string name = line.substr(first + 1, last - first - 1);
      ports.push_back(number + " " + name.substr(0, name.find_last_not_of(' ') + 1));
    }
  }
  EXPECT_EQ(clients.size(), 1u) << listed;
  EXPECT_EQ(ports, (std::vector<std::string>{"0 Gridlume", "1 Gridlume in", "3 to controller",
                                             "4 from controller"}))
      << listed;

  testing::ChildProcess dump({"/usr/bin/aseqdump", "-p", "Gridlume"});
  ASSERT_TRUE(dump.wait_for([](const std::string& line) { return line.starts_with("Waiting"); },
                            5s));
  const PadCell pad[] = {{0, 0}};
  state->engine().set_modes(pad, PadMode::toggle());
  sim->send_line("press 0 0");
  EXPECT_TRUE(dump.wait_for(
      [](const std::string& line) {
        return line.find("Note on") != std::string::npos && line.find("note 56") != std::string::npos;
      },
      5s))
      << "aseqdump hears the pad's state";
}

// Pad states reach other programs: a JACK client on the port "Gridlume" and an OSC receiver
// (liblo's oscdump) see every change, in order.
TEST_F(DeviceIntegrationTest, PadStatesReachAMidiClientAndAnOscReceiver) {
  testing::TempDataHome home;
  const PadCell toggle[] = {{0, 0}}, radio[] = {{1, 0}, {1, 1}};
  state->engine().set_modes(toggle, PadMode::toggle());
  state->engine().set_modes(radio, PadMode::radio(1));
  const std::uint16_t osc_port = free_udp_port();
  ChildProcess oscdump({"/usr/bin/oscdump", "-L", std::to_string(osc_port)});
  state->engine().outputs().add_listener(
      std::make_shared<OscOutput>(OscEndpoint{"127.0.0.1", osc_port}));
  Forwarding forwarding;
  ASSERT_NO_FATAL_FAILURE(start_forwarding(forwarding));
  ChildProcess& sim = *forwarding.sim;
  MidiRecorder& recorder = *forwarding.recorder;

  for (const char* command : {"press 0 0", "release 0 0", "press 0 0", "press 1 1", "press 1 0"})
    sim.send_line(command);
  EXPECT_EQ(recorder.wait_for(5),
            (std::vector<std::string>{"90 38 7F", "80 38 00", "90 31 7F", "90 30 7F", "80 31 00"}));
  const std::vector<std::string> osc = {"/gridlume/pad iii 0 0 1", "/gridlume/pad iii 0 0 0",
                                        "/gridlume/pad iii 1 1 1", "/gridlume/pad iii 1 0 1",
                                        "/gridlume/pad iii 1 1 0"};
  ASSERT_TRUE(
      oscdump.wait_for([&](const std::string& line) { return line.ends_with(osc.back()); }, 5s));
  std::vector<std::string> dumped;
  for (const auto& line : oscdump.lines())
    dumped.push_back(line.text.substr(line.text.find(' ') + 1));
  EXPECT_EQ(dumped, osc);

  recorder.clear();
  apply_named_preset(*state, "none");  // no such preset: nothing at all
  state->presets().apply(Preset{"Cold", {{{0, 0, 255}}}, {}});
  const std::vector<std::string> states = recorder.wait_for(PAD_COUNT);
  EXPECT_EQ(states.size(), std::size_t(PAD_COUNT));
  EXPECT_EQ(std::count(states.begin(), states.end(), "80 38 00"), 1);
  EXPECT_TRUE(oscdump.wait_for(
      [](const std::string& line) { return line.ends_with("/gridlume/preset s \"Cold\""); }, 5s));
}

// Syncs for the OSC listeners (2 000, as /gridlume/sync asks) while the controller toggles a
// pad 1 000 times: neither the MIDI port nor the listeners miss a change; each hears the pad
// go on and off 1 000 times, whatever the syncs repeated between.
TEST_F(DeviceIntegrationTest, SyncsDuringTogglesLoseNoStateOnMidiOrOsc) {
  const PadCell toggle[] = {{0, 0}};
  state->engine().set_modes(toggle, PadMode::toggle());
  struct Heard : PadStateListener {
    std::mutex mutex;
    std::vector<bool> states;  // pad (0, 0), as told
    void pads_changed(const PadStateChange& change) noexcept override {
      std::lock_guard lock(mutex);  // a test's listener; it may wait
      for (const PadState& pad : change.pads)
        if (pad.row == 0 && pad.col == 0) states.push_back(pad.lit);
    }
  };
  const auto heard = std::make_shared<Heard>();
  state->engine().outputs().add_listener(heard);
  Forwarding forwarding;
  ASSERT_NO_FATAL_FAILURE(start_forwarding(forwarding));
  constexpr int TOGGLES = 1000;

  std::thread syncs([&] {
    for (int i = 0; i < 2 * TOGGLES; ++i) {
      state->send_all_states(PadEngine::Audience::Listeners);
      if (i % 4 == 0) std::this_thread::sleep_for(100us);
    }
  });
  for (int i = 0; i < TOGGLES; ++i) {
    forwarding.sim->send_line("press 0 0");
    forwarding.sim->send_line("release 0 0");
  }
  syncs.join();
  // Changes of the pad: repeats of the state it already had are not changes.
  const auto changes = [](const std::vector<bool>& states) {
    int count = 0;
    for (std::size_t i = 0; i < states.size(); ++i) count += i == 0 || states[i] != states[i - 1];
    return count;
  };
  std::vector<bool> on_midi;
  EXPECT_TRUE(eventually([&] {
    on_midi.clear();
    for (const std::string& message : forwarding.recorder->received())
      if (message.substr(3, 2) == "38") on_midi.push_back(message.starts_with("90"));
    return changes(on_midi) >= TOGGLES;
  }));
  EXPECT_EQ(changes(on_midi), TOGGLES);
  std::lock_guard lock(heard->mutex);
  std::vector<bool> told = {false};  // dark before the first press
  told.insert(told.end(), heard->states.begin(), heard->states.end());
  EXPECT_EQ(changes(told), TOGGLES + 1) << "the listeners";
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
}

// The faders, the round buttons and Shift reach a JACK client on the port "Gridlume"
// unchanged, in the order the controller sent them, between the pad states.
TEST_F(DeviceIntegrationTest, TheRestOfTheControllerIsPassedOnInOrder) {
  const PadCell toggle[] = {{0, 0}};
  state->engine().set_modes(toggle, PadMode::toggle());
  Forwarding forwarding;
  ASSERT_NO_FATAL_FAILURE(start_forwarding(forwarding));
  ChildProcess& sim = *forwarding.sim;
  MidiRecorder& recorder = *forwarding.recorder;

  for (const char* command : {"send B0 30 7F", "press 0 0", "send 90 64 7F", "send 80 64 00",
                              "send 90 7A 7F", "send B0 38 00", "release 0 0", "send 90 70 01"})
    sim.send_line(command);
  EXPECT_EQ(recorder.wait_for(7),
            (std::vector<std::string>{"B0 30 7F", "90 38 7F", "90 64 7F", "80 64 00", "90 7A 7F",
                                      "B0 38 00", "90 70 01"}));
}

// The MIDI service's threads (JACK's process cycle, the ALSA client's input thread) never
// allocate and never wait for a lock, around a press, a fader, another program's feedback (a
// pad's state, a Remote pad's colour, MIDI clock) and a program that subscribes to "Gridlume"
// late, which is owed the present: counted on every thread a router was called on, from its
// first message.
TEST_F(DeviceIntegrationTest, TheMidiThreadsNeverAllocateOrWait) {
  const PadCell toggles[] = {{0, 0}, {0, 1}}, remote[] = {{0, 2}};
  state->engine().set_modes(toggles, PadMode::toggle());
  state->engine().set_lights(remote, PadLight::remote());
  auto sim = start_sim();
  const std::unique_ptr<MidiService> service = make_system_midi_service();
  const auto found = find_output_port(*service);
  ASSERT_TRUE(found && found.value());
  const ControllerProfile& profile = *found.value()->profile;
  auto link = DeviceLink::connect(*service, profile,
                                  std::make_shared<testing::CountedRouter<ControllerRouter>>(
                                      *state, std::make_shared<HeldButtons>(), profile),
                                  [](const std::string&) {});
  ASSERT_TRUE(link);
  state->engine().outputs().set_link(std::move(link).value());
  auto forward = service->open_virtual_output(VIRTUAL_PORT_NAME, [this] { state->owe_present(); });
  ASSERT_TRUE(forward);
  state->engine().outputs().set_forward(std::move(forward).value());
  auto feedback = service->open_virtual_input(
      FEEDBACK_PORT_NAME,
      std::make_shared<testing::CountedRouter<FeedbackRouter>>(*state, [](const std::string&) {}));
  ASSERT_TRUE(feedback);
  state->set_feedback(std::move(feedback).value());
  MidiSender peer("Gridlume:Gridlume in");
  ASSERT_TRUE(peer.connected());
  sim->send_line("send B0 31 00");  // a first message marks the thread it comes on
  peer.send({{0x80, 0x3F, 0x00}});
  ASSERT_TRUE(eventually([] { return testing::census_threads() > 0; }));

  testing::start_census();
  sim->send_line("press 0 0");
  sim->send_line("send B0 30 7F");  // fader 1
  peer.send({{0x90, 0x39, 0x7F}});  // (0, 1) lit
  peer.send({{0x9E, 0x3A, 0x05}});  // (0, 2) blinks red
  std::vector<MidiMessage> clock = {{0xFA}};
  clock.insert(clock.end(), 25, MidiMessage{0xF8});
  peer.send(clock);
  EXPECT_TRUE(eventually([&] {
    const PadGrid grid = state->engine().grid_snapshot();
    return grid.lit[0][0] && grid.lit[0][1] && grid.remote[0][2].color == PadColor{255, 0, 0} &&
           state->engine().lights().clock_tempo(std::chrono::steady_clock::now());
  }));
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  MidiRecorder late("Gridlume:Gridlume");
  ASSERT_TRUE(late.connected());
  // The watcher's part: what the subscriber is owed, once the service told of it.
  EXPECT_TRUE(eventually([&] {
    state->send_owed_present();
    return late.received().size() >= std::size_t(PAD_COUNT);
  }));
  late.clear();
  sim->send_line("press 0 0");
  EXPECT_EQ(late.wait_for(1), std::vector<std::string>{"80 38 00"});
  const testing::CensusCounts counts = testing::stop_census();

  EXPECT_GE(counts.threads, 1);
  EXPECT_EQ(counts.allocations, 0);
  EXPECT_EQ(counts.lock_waits, 0);
}

// Another program's feedback on "Gridlume:Gridlume in" lights and darkens pads as a press
// would leave them, and lights the round buttons, which come back after a replug right after
// the clear sequence. A loop from "Gridlume" into "Gridlume in" settles at once.
TEST_F(DeviceIntegrationTest, FeedbackFromAnotherProgramReachesThePadsAndButtons) {
  const PadCell toggle[] = {{0, 0}}, radio[] = {{1, 0}, {1, 1}};
  state->engine().set_modes(toggle, PadMode::toggle());
  state->engine().set_modes(radio, PadMode::radio(1));
  state->engine().set_colors(toggle, {0, 200, 0});
  auto sim = start_sim({"--log"});
  const ForwardTarget own = {ForwardTarget::Kind::VirtualPort, {}};
  WatcherThread watcher(state, own, own);
  ASSERT_TRUE(watcher.wait_for("feedback: taken from the MIDI port 'Gridlume in'", 5s));
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  MidiSender peer("Gridlume:Gridlume in");
  ASSERT_TRUE(peer.connected());

  PadGrid expected = state->engine().grid_snapshot();  // before the first message can arrive
  peer.send({{0x90, 0x38, 0x7F},
             {0x90, 0x31, 0x7F},
             {0x90, 0x30, 0x7F},
             {0x90, 0x28, 0x7F},
             {0x90, 0x64, 0x01},
             {0x90, 0x77, 0x02}});
  expected.lit[0][0] = expected.lit[1][0] = true;  // one pad of the radio group; static unlit
  EXPECT_TRUE(eventually([&] { return state->engine().grid_snapshot().lit == expected.lit; }));
  EXPECT_TRUE(device_shows(*sim, expected));
  ASSERT_TRUE(sim->wait_for([](const std::string& line) { return line == "rx 90 77 02"; }, 5s));

  sim->send_line("unplug");
  ASSERT_TRUE(watcher.wait_for("watcher: device lost", 5s));
  const std::size_t before_replug = sim->lines().size();
  sim->send_line("replug");
  ASSERT_TRUE(sim->wait_for([](const std::string& line) { return line == "rx 90 77 02"; }, 10s,
                            before_replug));
  std::vector<std::string> after_replug;
  for (std::size_t i = before_replug; i < sim->lines().size(); ++i)
    if (sim->lines()[i].text.starts_with("rx 90 ")) after_replug.push_back(sim->lines()[i].text);
  const auto clear_end = std::find(after_replug.begin(), after_replug.end(), "rx 90 77 00");
  ASSERT_NE(clear_end, after_replug.end());
  EXPECT_EQ(std::vector<std::string>(clear_end + 1, after_replug.end()),
            (std::vector<std::string>{"rx 90 64 01", "rx 90 77 02"}))
      << "the buttons follow the clear sequence";
  EXPECT_TRUE(device_shows(*sim, expected));

  // Gridlume's own states fed back to it: a press goes round once and stops.
  MidiRecorder recorder("Gridlume:Gridlume");
  ASSERT_TRUE(recorder.take_present());
  ASSERT_TRUE(connect_ports("Gridlume:Gridlume", "Gridlume:Gridlume in"));
  ASSERT_TRUE(recorder.take_present()) << "the loop is a new peer too";
  sim->send_line("press 0 0");
  EXPECT_EQ(recorder.wait_for(1), std::vector<std::string>{"80 38 00"});
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(recorder.received(), std::vector<std::string>{"80 38 00"}) << "no ringing";
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);

  // A burst: the controller ends equal to the window, and a press is still answered. A pad
  // turned faster than a loop breaker allows is taken for a loop for a while, so the end of
  // the burst is when the pads stay as they are for longer than that.
  std::vector<MidiMessage> burst;
  for (int i = 0; i < 2000; ++i)
    burst.push_back({static_cast<std::uint8_t>(i % 3 ? 0x90 : 0x80),
                     static_cast<std::uint8_t>(i % 2 ? 0x38 : 0x30), 0x7F});
  peer.send(burst);
  auto lit_now = state->engine().grid_snapshot().lit;
  EXPECT_TRUE(eventually(
      [&] {
        std::this_thread::sleep_for(LOOP_WINDOW + 300ms);
        return std::exchange(lit_now, state->engine().grid_snapshot().lit) == lit_now;
      },
      20s));
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot(), 15s));
  const bool lit_before = state->engine().grid_snapshot().lit[0][0];
  sim->send_line("press 0 0");
  EXPECT_TRUE(eventually([&] { return state->engine().grid_snapshot().lit[0][0] != lit_before; }));
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
}

// The controller switched to Drum mode by its user reports it; back in Session mode it shows
// the grid again, sent whole.
TEST_F(DeviceIntegrationTest, TheControllersPadModeIsTakenAndSessionModeShowsTheGridAgain) {
  const PadCell cell[] = {{2, 3}};
  state->engine().set_colors(cell, {250, 10, 10});
  auto sim = start_sim({"--log"});
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  sim->send_line("send F0 47 7F 4F 62 00 01 02 F7");
  EXPECT_TRUE(
      eventually([&] { return state->engine().outputs().device_mode() == DeviceMode::Drum; }));
  const std::size_t before = sim->lines().size();
  sim->send_line("send F0 47 7F 4F 62 00 01 00 F7");
  EXPECT_TRUE(
      eventually([&] { return state->engine().outputs().device_mode() == DeviceMode::Session; }));
  EXPECT_TRUE(sim->wait_for([](const std::string& line) { return line.starts_with("rx F0 47"); },
                            5s, before))
      << "the LEDs again";
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
}

// Double taps of 40 Toggle pads put two changes of each pad on a loop from "Gridlume" back to
// "Gridlume in" before its first echo returns: a direct connection, and a program that echoes
// what it hears. The loop comes to rest, the pads end dark as the taps left them, and the
// controller equals the window.
TEST_F(DeviceIntegrationTest, ALoopSettlesAfterDoubleTapsOfFortyPads) {
  for (const bool through_peer : {false, true}) {
    SCOPED_TRACE(through_peer ? "an echoing peer" : "a direct loop");
    state = std::make_shared<SharedState>(InitialState{});
    std::vector<PadCell> pads;
    for (std::uint8_t row = 0; row < 5; ++row)
      for (std::uint8_t col = 0; col < GRID_SIZE; ++col) pads.push_back({row, col});
    state->engine().set_modes(pads, PadMode::toggle());
    state->engine().set_colors(pads, {0, 120, 250});
    auto sim = start_sim({});
    const ForwardTarget own = {ForwardTarget::Kind::VirtualPort, {}};
    WatcherThread watcher(state, own, own);
    ASSERT_TRUE(watcher.wait_for("feedback: taken from the MIDI port 'Gridlume in'", 5s));
    ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
    MidiRecorder recorder("Gridlume:Gridlume");
    ASSERT_TRUE(recorder.take_present());
    std::unique_ptr<EchoingPeer> peer;
    if (through_peer) {
      peer = std::make_unique<EchoingPeer>();
      ASSERT_TRUE(peer->connected());
    } else {
      ASSERT_TRUE(connect_ports("Gridlume:Gridlume", "Gridlume:Gridlume in"));
    }
    ASSERT_TRUE(recorder.take_present()) << "the loop is a new peer too";

    for (const PadCell pad : pads) {
      const std::string cell = std::to_string(pad.row) + " " + std::to_string(pad.col);
      for (const char* command : {"press ", "release ", "press ", "release "})
        sim->send_line(command + cell);
    }
    EXPECT_GE(recorder.wait_for(2 * pads.size()).size(), 2 * pads.size());
    // At rest: nothing more on the loop for a while.
    std::size_t heard = recorder.received().size();
    const bool settled = eventually(
        [&] {
          std::this_thread::sleep_for(500ms);
          const std::size_t before = std::exchange(heard, recorder.received().size());
          return heard == before;
        },
        10s);
    EXPECT_TRUE(settled) << recorder.received().size() << " messages and counting";
    EXPECT_EQ(state->engine().grid_snapshot().lit, PadGrid{}.lit);
    EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  }
}

// Gridlume's output looped into "Gridlume in" once (a connection it sees), then once more
// through a program that echoes what it hears (one it cannot see). A few seconds of presses,
// OSC lit states, another program's feedback, syncs and preset switches in random order end
// in a quiet loop, with the controller equal to the window. The second path
// turns a pad over and over until that is broken, and the pad is named in one line.
TEST_F(DeviceIntegrationTest, LoopsSettleAfterAnyMixOfPressesFeedbackSyncsAndPresets) {
  testing::TempDataHome home;
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "a double loop" : "a single loop");
    PadGrid grid;
    for (auto& row : grid.pads)
      for (Pad& pad : row) pad = {PadMode::toggle(), {0, 120, 250}};
    grid.pads[1][1].mode = PadMode::momentary();
    state = std::make_shared<SharedState>(
        InitialState{{Preset::from_grid("Blue", grid)}, std::nullopt, grid});
    Forwarding looped;
    ASSERT_NO_FATAL_FAILURE(start_forwarding(looped, true));
    ChildProcess& sim = *looped.sim;
    WatcherThread& watcher = *looped.watcher;
    MidiRecorder& recorder = *looped.recorder;
    MidiSender program("Gridlume:Gridlume in", "clip lights");
    ASSERT_TRUE(program.connected());
    ASSERT_TRUE(connect_ports("Gridlume:Gridlume", "Gridlume:Gridlume in"));
    std::unique_ptr<EchoingPeer> peer;
    if (twice) {
      peer = std::make_unique<EchoingPeer>();
      ASSERT_TRUE(peer->connected());
    }

    std::mt19937 random(twice ? 7 : 3);
    const auto pick = [&](int below) {
      return std::uniform_int_distribution<>(0, below - 1)(random);
    };
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
      const int row = pick(2), col = pick(2);
      const std::uint8_t note = static_cast<std::uint8_t>(row * GRID_SIZE + col);
      switch (pick(6)) {
        case 0:
          sim.send_line("press " + std::to_string(row) + " " + std::to_string(col));
          sim.send_line("release " + std::to_string(row) + " " + std::to_string(col));
          break;
        case 1:  // OSC lit, on and off back to back
          state->engine().set_lit(row, col, true, PadEngine::FeedbackSource::Osc);
          state->engine().set_lit(row, col, false, PadEngine::FeedbackSource::Osc);
          break;
        case 2:  // another program's Note On then Note Off
          program.send({{0x90, note, 0x7F}, {0x80, note, 0x00}});
          break;
        case 3:
          state->send_all_states(PadEngine::Audience::ForwardOutput);
          break;
        case 4:
          state->presets().apply(state->presets().list().front());
          break;
        default:
          state->engine().set_lit(row, col, pick(2) == 1, PadEngine::FeedbackSource::Midi);
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pick(20)));
    }
    std::size_t heard = recorder.received().size();
    const bool settled = eventually(
        [&] {
          std::this_thread::sleep_for(250ms);
          return std::exchange(heard, recorder.received().size()) == heard;
        },
        10s);
    EXPECT_TRUE(settled) << recorder.received().size() << " messages and counting";
    EXPECT_TRUE(device_shows(sim, state->engine().grid_snapshot()));
    if (twice) {
      EXPECT_TRUE(eventually([&] {
        const auto lines = watcher.log();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
          return line.starts_with("feedback: pad ") &&
                 line.find("a loop through another program") != std::string::npos;
        });
      }));
    } else {
      for (const std::string& line : watcher.log())
        EXPECT_FALSE(line.starts_with("feedback: pad ")) << line;
    }
  }
}

// Commands from another program (liblo's oscsend) change the controller's LEDs; a packet
// from a non-loopback address is refused by a listener on 127.0.0.1.
TEST_F(DeviceIntegrationTest, OscCommandsActOnTheControllerAndStrangersAreRefused) {
  testing::TempDataHome home;
  PadGrid warm;
  warm.pads[2][2] = {PadMode::toggle(), {250, 120, 0}};
  state = std::make_shared<SharedState>(
      InitialState{{Preset::from_grid("Warm lights", warm)}, std::nullopt, PadGrid{}});
  const std::uint16_t port = free_udp_port();
  auto input = OscInput::start(state, {"127.0.0.1", port});
  ASSERT_TRUE(input) << input.error();
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  const auto [status, output] =
      testing::run_to_end({"/usr/bin/oscsend", "127.0.0.1", std::to_string(port),
                           "/gridlume/preset", "s", "Warm lights"});
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(device_shows(*sim, warm));
  EXPECT_EQ(state->presets().active(), "Warm lights");

  const std::optional<in_addr> stranger = non_loopback_address();
  if (!stranger) GTEST_SKIP() << "this computer has no address outside 127.0.0.0/8";
  OscPacket packet(64);
  osc::OutboundPacketStream out(packet.data(), packet.size());
  out << osc::BeginMessage("/gridlume/press") << 2 << 2 << osc::EndMessage;
  packet.resize(out.Size());
  in_addr loopback;
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  PadGrid expected = state->engine().grid_snapshot();  // before either packet can arrive
  press(expected, 2, 2);
  ASSERT_TRUE(send_udp(packet, port, *stranger));  // refused
  ASSERT_TRUE(send_udp(packet, port, loopback));   // taken: the toggle goes on, not on then off
  EXPECT_TRUE(device_shows(*sim, expected));
}

// A JACK client whose process callback overruns the server's cycle once when asked: an xrun
// for every client on the server, as a slow plug-in causes.
class JackCycleStaller {
 public:
  JackCycleStaller() : client_(jack_client_open("staller", JackNoStartServer, nullptr)) {
    if (!client_) return;
    jack_set_process_callback(client_, &JackCycleStaller::process, this);
    jack_activate(client_);
  }
  ~JackCycleStaller() {
    if (client_) jack_client_close(client_);
  }
  JackCycleStaller(const JackCycleStaller&) = delete;
  JackCycleStaller& operator=(const JackCycleStaller&) = delete;

  bool ok() const { return client_ != nullptr; }
  void stall_once() { stall_ = true; }

 private:
  static int process(jack_nframes_t, void* self) {
    if (static_cast<JackCycleStaller*>(self)->stall_.exchange(false))
      std::this_thread::sleep_for(30ms);  // several periods of 256 frames at 48 kHz
    return 0;
  }

  jack_client_t* client_;
  std::atomic<bool> stall_{false};
};

// An LED message that never reached the controller (the simulated cable loses it) is sent again
// after the server reports an overrun, within one watcher pass; on a quiet server nothing is
// sent again.
TEST_F(DeviceIntegrationTest, LedsLostInAnOverrunAreSentAgain) {
  if (testing::on_alsa_sequencer()) GTEST_SKIP() << "JACK's overruns: the sequencer has none";
  const PadCell cells[] = {{0, 0}};
  state->engine().set_colors(cells, {255, 0, 0});
  state->engine().set_modes(cells, PadMode::toggle());
  auto sim = start_sim();
  WatcherThread watcher(state);
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  const auto received = [&] {
    const std::size_t from = sim->line_count();
    sim->send_line("count");
    const auto line = sim->wait_for(
        [](const std::string& text) { return text.starts_with("received "); }, 2s, from);
    return line ? std::stoul(sim->lines()[*line].text.substr(9)) : 0ul;
  };
  // Quiet: the controller receives only the probe, once a pass (and all LEDs again after an
  // overrun that a loaded machine may cause meanwhile).
  testing::JackServerEvents server;
  ASSERT_TRUE(server.ok());
  // An overrun from before the count began is repaired within a pass: after that, or counted.
  std::this_thread::sleep_for(WATCHER_INTERVAL + 200ms);
  const unsigned long before = received();
  std::this_thread::sleep_for(WATCHER_INTERVAL * 3);
  EXPECT_LE(received() - before, 4ul + 2ul * static_cast<unsigned long>(server.xruns()))
      << "probes only";

  sim->send_line("drop 1");
  sim->send_line("press 0 0");  // the pad's answer is lost on the way
  ASSERT_TRUE(eventually([&] { return state->engine().grid_snapshot().lit[0][0]; }));
  std::this_thread::sleep_for(200ms);
  const int xruns = server.xruns();
  const bool lost = !device_shows(*sim, state->engine().grid_snapshot(), 500ms);
  if (server.xruns() == xruns) {
    ASSERT_TRUE(lost) << "lost, and nothing repairs it by itself";
  }

  JackCycleStaller staller;
  ASSERT_TRUE(staller.ok());
  staller.stall_once();
  EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot(), WATCHER_INTERVAL * 3));
}

// On ALSA: a sequencer that appears after the program started (the module loaded late) is
// used from then on, without a restart; and the controller is found by the port names of
// older and newer kernels alike.
TEST_F(DeviceIntegrationTest, ASequencerThatAppearsLaterIsUsed) {
  if (!testing::on_alsa_sequencer()) GTEST_SKIP() << "the ALSA sequencer's";
  const std::string socket = testing::from_environment("GRIDLUME_TEST_SEQ");
  const std::string later = socket + ".later";
  ::setenv("GRIDLUME_TEST_SEQ", later.c_str(), 1);  // for this process and what it starts
  struct Restore {
    std::string socket;
    ~Restore() { ::setenv("GRIDLUME_TEST_SEQ", socket.c_str(), 1); }
  } restore{socket};
  WatcherThread watcher(state);
  ASSERT_TRUE(eventually([&] {
    const auto log = watcher.log();
    return !log.empty() &&
           log.back().starts_with("apc: no MIDI service — tried the ALSA sequencer");
  }));
  ChildProcess sequencer({testing::from_environment("SEQ_DAEMON"), later});
  ASSERT_TRUE(sequencer.wait_for_line("ready", 5s));
  auto sim = start_sim({"--long-port-names"});
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
  const PadCell toggle[] = {{3, 3}};
  state->engine().set_modes(toggle, PadMode::toggle());
  PadGrid expected = state->engine().grid_snapshot();
  press(expected, 3, 3);
  sim->send_line("press 3 3");
  EXPECT_TRUE(device_shows(*sim, expected));
  sim.reset();  // before its sequencer
}

// The JACK server stops under the running program and a new one (same name) starts, with the
// controller: the program follows each time without a restart, and makes its own port anew.
// Last: the server it started ends with it.
TEST_F(DeviceIntegrationTest, FollowsTheServerThroughRestarts) {
  if (testing::on_alsa_sequencer()) GTEST_SKIP() << "a JACK server's restarts";
  const std::string server_pid = testing::from_environment("GRIDLUME_JACKD_PID");
  ASSERT_FALSE(server_pid.empty()) << "run through with_jack.sh";
  const PadCell cells[] = {{2, 3}, {5, 6}};
  state->engine().set_colors(cells, {90, 0, 255});
  auto sim = start_sim();
  WatcherThread watcher(state, {ForwardTarget::Kind::VirtualPort, {}});
  ASSERT_TRUE(watcher.wait_for("watcher: connected", 5s));
  ASSERT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));

  int pid = std::stoi(server_pid);
  std::unique_ptr<testing::JackServer> server;
  for (int restart = 1; restart <= 3; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    const std::size_t lines_before = watcher.log().size();
    ::kill(pid, SIGINT);
    ASSERT_TRUE(eventually([&] { return process_ended(pid); }, 10s));
    server.reset();  // reaps the server this test started before
    sim.reset();
    ASSERT_TRUE(watcher.wait_for("watcher: device lost", 5s, lines_before));
    EXPECT_FALSE(state->engine().outputs().connected());

    server = std::make_unique<testing::JackServer>();
    pid = server->pid();
    ASSERT_TRUE(server->answers(10s)) << server->output();
    sim = start_sim();
    ASSERT_TRUE(watcher.wait_for("watcher: connected", 10s, lines_before));
    EXPECT_TRUE(device_shows(*sim, state->engine().grid_snapshot()));
    // The port for other programs is made again on the new server.
    EXPECT_TRUE(
        watcher.wait_for("forward: pad states go to the MIDI port 'Gridlume'", 5s, lines_before));
    EXPECT_TRUE(eventually([&] { return MidiRecorder("Gridlume:Gridlume").connected(); }));
  }
}

}  // namespace
}  // namespace gridlume
