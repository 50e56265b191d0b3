// The real gridlume.exe under Wine, with its MIDI through Wine's own winmm and the test MIDI
// driver (midi_driver/): the controller's ports and a loopback pair, whose other ends this
// test plays. Run through with_xvfb.sh and with_wine.sh.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"
#include "presets/preset_files.h"
#include "sim/controller_leds.h"
#include "connection/watcher.h"
#include "support/midi_bridge.h"
#include "support/program_process.h"
#include "support/test_midi_driver.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::BridgeRecord;
using testing::MidiBridge;
using testing::ProgramProcess;

constexpr int CONTROLLER = 0, LOOP = 1;
constexpr std::uint8_t TOP_LEFT_NOTE = 56;  // pad (0, 0)
constexpr PadColor RED{255, 0, 0}, DIM_RED{0x33, 0, 0};

class TestMidiDriver : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(testing::install_test_midi_driver(), ""); }
};
const auto* const driver = ::testing::AddGlobalTestEnvironment(new TestMidiDriver);

bool is_identity_request(const testing::BridgeMessage& message) {
  const std::vector<std::uint8_t> request{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
  return message.port == CONTROLLER && message.bytes == request;
}

// The controller as the messages sent to it leave it, from message `from` on.
ControllerLeds shown(const BridgeRecord& record, std::size_t from = 0) {
  ControllerLeds leds;
  for (std::size_t index = from; index < record.sent.size(); ++index)
    if (record.sent[index].port == CONTROLLER) leds.apply(record.sent[index].bytes);
  return leds;
}

// Where the clear sequence begins, from message `from` on.
std::optional<std::size_t> clear_sequence_at(const BridgeRecord& record, std::size_t from = 0) {
  const std::vector<MidiMessage> clear = apc_clear_messages();
  std::vector<MidiMessage> to_controller;
  std::vector<std::size_t> positions;
  for (std::size_t index = from; index < record.sent.size(); ++index) {
    if (record.sent[index].port != CONTROLLER || is_identity_request(record.sent[index])) continue;
    to_controller.push_back(record.sent[index].bytes);
    positions.push_back(index);
  }
  const auto found =
      std::search(to_controller.begin(), to_controller.end(), clear.begin(), clear.end());
  if (found == to_controller.end()) return std::nullopt;
  return positions[found - to_controller.begin()];
}

class ProgramMidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pad (0, 0) of "A" is a red Toggle pad.
    std::filesystem::remove_all(data_dir());
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "presets.json")
        << R"([{"name":"A","grid":[[[255,0,0]]],"modes":[["Toggle"]]}])";
    std::ofstream(data_dir() / "last_preset.txt") << "A";
  }
  void TearDown() override {
    program.reset();
    std::filesystem::remove_all(data_dir());
  }

  void start(const std::vector<std::wstring>& arguments = {}) {
    program = std::make_unique<ProgramProcess>(
        testing::windows_path(testing::environment("GRIDLUME_EXE")), arguments);
  }
  // Waits until the controller shows `color` at pad (0, 0), counting from message `from`.
  bool top_left_shows(PadColor color, std::size_t from = 0, std::chrono::milliseconds wait = 20s) {
    return bridge.wait_until(
        [&](const BridgeRecord& record) { return shown(record, from).at(0, 0) == color; }, wait);
  }
  void press_top_left() {
    bridge.play(CONTROLLER, std::array<std::uint8_t, 3>{0x90, TOP_LEFT_NOTE, 0x7F});
    bridge.play(CONTROLLER, std::array<std::uint8_t, 3>{0x80, TOP_LEFT_NOTE, 0x40});
  }
  std::size_t sent_count() { return bridge.record().sent.size(); }

  MidiBridge bridge{{"APC mini mk2", "Gridlume Loop"}};
  std::unique_ptr<ProgramProcess> program;
};

TEST_F(ProgramMidiTest, ConnectsClearsPaintsAndAnswersPresses) {
  start();
  ASSERT_TRUE(top_left_shows(DIM_RED)) << "the last preset's LEDs";
  const BridgeRecord connected = bridge.record();
  const std::optional<std::size_t> clear = clear_sequence_at(connected);
  ASSERT_TRUE(clear) << "the clear sequence";
  EXPECT_EQ(shown(connected, *clear).at(0, 0), DIM_RED) << "painted after the clear sequence";
  EXPECT_TRUE(program->wait_for("watcher: connected", 0ms));

  // Identity replies (SysEx) fill the input buffers the program queued; it queues them again.
  const std::array<std::uint8_t, 17> identity_reply = {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x47,
                                                       0x4F, 0x00, 0x19, 0x00, 0x01, 0x00,
                                                       0x00, 0x00, 0x00, 0x00, 0xF7};
  for (int reply = 0; reply < 8; ++reply) bridge.play(CONTROLLER, identity_reply);
  press_top_left();
  EXPECT_TRUE(top_left_shows(RED)) << "a press lights the Toggle pad";
  press_top_left();
  EXPECT_TRUE(top_left_shows(DIM_RED, connected.sent.size() + 1)) << "a second press darkens it";
}

TEST_F(ProgramMidiTest, TheIdentityProbeGoesOutOnceASecond) {
  start();
  ASSERT_TRUE(top_left_shows(DIM_RED));
  const auto began = testing::Clock::now();
  const auto probes = [](const BridgeRecord& record) {
    return static_cast<std::size_t>(
        std::count_if(record.sent.begin(), record.sent.end(), is_identity_request));
  };
  const std::size_t before = probes(bridge.record());
  ASSERT_TRUE(
      bridge.wait_until([&](const BridgeRecord& r) { return probes(r) >= before + 3; }, 15s));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(testing::Clock::now() - began).count();
  EXPECT_LE(probes(bridge.record()) - before, static_cast<std::size_t>(seconds) + 2)
      << "not more often than once a second";
}

TEST_F(ProgramMidiTest, APulledControllerIsLostAndFoundAgain) {
  start();
  ASSERT_TRUE(top_left_shows(DIM_RED));
  ASSERT_TRUE(bridge.command('A', CONTROLLER));
  ASSERT_TRUE(program->wait_for("watcher: device lost", 10s)) << "lost within a probe or two";
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(program->running());
  EXPECT_EQ(program->count("watcher: device lost"), 1u);

  const std::size_t before = sent_count();
  const std::size_t lines = program->lines().size();
  ASSERT_TRUE(bridge.command('B', CONTROLLER));
  EXPECT_TRUE(program->wait_for("watcher: connected", 10s, lines));
  ASSERT_TRUE(top_left_shows(DIM_RED, before)) << "the grid again, on the new connection";
  const std::optional<std::size_t> clear = clear_sequence_at(bridge.record(), before);
  ASSERT_TRUE(clear) << "the clear sequence again";
  press_top_left();
  EXPECT_TRUE(top_left_shows(RED, before)) << "presses on the new connection";
}

// A loopback pair (like loopMIDI's) between Gridlume and another program: pad states and the
// rest of the controller go out on it, and what comes back lights pads.
TEST_F(ProgramMidiTest, ForwardAndFeedbackThroughALoopbackPort) {
  start({L"--forward-port", L"Gridlume Loop", L"--feedback-port", L"Gridlume Loop"});
  ASSERT_TRUE(top_left_shows(DIM_RED));
  ASSERT_TRUE(program->wait_for("forward: pad states go to 'Gridlume Loop'", 10s));
  ASSERT_TRUE(program->wait_for("feedback: taken from 'Gridlume Loop'", 10s));
  const auto on_loop = [](const std::vector<std::uint8_t>& bytes) {
    return [bytes](const BridgeRecord& record) {
      return std::any_of(record.sent.begin(), record.sent.end(), [&](const auto& message) {
        return message.port == LOOP && message.bytes == bytes;
      });
    };
  };

  press_top_left();
  EXPECT_TRUE(bridge.wait_until(on_loop({0x90, TOP_LEFT_NOTE, 0x7F}), 10s)) << "the pad state";
  const std::vector<std::uint8_t> fader = {0xB0, 0x30, 0x41};
  bridge.play(CONTROLLER, fader);
  EXPECT_TRUE(bridge.wait_until(on_loop(fader), 10s)) << "a fader, passed on unchanged";

  const std::size_t before = sent_count();
  bridge.play(LOOP, std::array<std::uint8_t, 3>{0x80, TOP_LEFT_NOTE, 0x00});
  EXPECT_TRUE(top_left_shows(DIM_RED, before)) << "feedback darkens the pad";
  EXPECT_TRUE(bridge.wait_until(on_loop({0x80, TOP_LEFT_NOTE, 0x00}), 10s))
      << "and other listeners hear of it";
}

TEST_F(ProgramMidiTest, AControllerHeldByAnotherProgramIsToldOnceASecondWithoutACrash) {
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_LOCKED", "0");
  start();
  SetEnvironmentVariableA("GRIDLUME_TEST_MIDI_LOCKED", nullptr);
  ASSERT_TRUE(program->wait_for("watcher: connect failed", 20s));
  const std::size_t first = *program->wait_for("watcher: connect failed", 0ms);
  ASSERT_TRUE(program->wait_for("watcher: connect failed", 10s, first + 1)) << "told again";
  EXPECT_TRUE(program->running());

  ASSERT_TRUE(bridge.command('F', CONTROLLER));
  EXPECT_TRUE(top_left_shows(DIM_RED)) << "connected once the other program lets go";
}

// A UDP socket and a TCP listener on this computer, for what actions send; each port is free
// when made (0 asks the system for one).
class LoopbackSockets {
 public:
  LoopbackSockets() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    udp = make(SOCK_DGRAM);
    tcp = make(SOCK_STREAM);
    listen(tcp, 4);
  }
  ~LoopbackSockets() {
    closesocket(udp);
    closesocket(tcp);
    WSACleanup();
  }
  static int port_of(SOCKET socket) {
    sockaddr_in address{};
    int size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  // What arrives within `seconds`: one datagram, or one HTTP request answered with 200.
  std::string datagram(int seconds) {
    if (!readable(udp, seconds)) return "";
    char buffer[2048];
    const int got = recv(udp, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, got) : "";
  }
  std::string http_request(int seconds) {
    if (!readable(tcp, seconds)) return "";
    const SOCKET connection = accept(tcp, nullptr, nullptr);
    std::string request;
    char buffer[2048];
    // Head and body arrive within this; the body is the test's own few bytes.
    while (readable(connection, 2) && request.find("lit=") == std::string::npos) {
      const int got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, got);
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(connection, answer.data(), static_cast<int>(answer.size()), 0);
    closesocket(connection);
    return request;
  }

  SOCKET udp, tcp;

 private:
  static SOCKET make(int type) {
    const SOCKET made = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(made, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return made;
  }
  static bool readable(SOCKET socket, int seconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{seconds, 0};
    return select(0, &set, nullptr, nullptr, &wait) == 1;
  }
};

// A Toggle pad's press starts a program (cmd, whose output comes back prefixed, with the
// pad's values in its arguments and environment), its lighting sends OSC and its darkening
// makes an HTTP request through WinHTTP; a program that cannot start is one line.
TEST_F(ProgramMidiTest, PadActionsRunProgramsAndSendOscAndHttp) {
  LoopbackSockets sockets;
  const std::string osc_port = std::to_string(LoopbackSockets::port_of(sockets.udp));
  const std::string http_port = std::to_string(LoopbackSockets::port_of(sockets.tcp));
  std::ofstream(data_dir() / "presets.json")
      << R"([{"name":"A","grid":[[[255,0,0]]],"modes":[["Toggle"]],"actions":[)"
      << R"({"pad":[0,0],"on":"press","run":["cmd","/c","echo","row=$row","lit=%GRIDLUME_LIT%","preset=%GRIDLUME_PRESET%"]},)"
      << R"({"pad":[0,0],"on":"lit","osc":{"to":"127.0.0.1:)" << osc_port
      << R"(","path":"/scene/go","args":["$col"]}},)"
      << R"({"pad":[0,0],"on":"dark","http":{"method":"POST","url":"http://127.0.0.1:)" << http_port
      << R"(/hook?row=$row","body":"lit=$lit"}},)"
      << R"({"pad":[0,0],"on":"release","run":["no-such-program-here"]}]}])";
  start();
  ASSERT_TRUE(top_left_shows(DIM_RED));

  press_top_left();
  EXPECT_TRUE(program->wait_for("action: row=0 lit=1 preset=A", 20s));
  const std::string datagram = sockets.datagram(20);
  // The path, padded to four bytes, then the type tag ",i" and the column as an int32.
  EXPECT_EQ(datagram, std::string("/scene/go\0\0\0,i\0\0\0\0\0\0", 20));
  EXPECT_TRUE(program->wait_for("action: 'no-such-program-here' not started: ", 20s));

  press_top_left();
  const std::string request = sockets.http_request(20);
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /hook?row=0 HTTP/1.1");
  EXPECT_TRUE(request.ends_with("\r\n\r\nlit=0")) << request;
  EXPECT_TRUE(program->running());
}

}  // namespace
}  // namespace gridlume
