/*
 * Checks how a link to the controller is found, opened and closed, with a fake service in place of
 * real ports. Connecting picks the output and the input by name, sends the clear sequence and
 * hands incoming messages to a router that acts on the shared state. After that the output is
 * recognised by its identifier, and the input stays open as long as the link lives. Failures come
 * back as an error with text, while a missing input is just logged.
 */
#include "device/device_link.h"
#include "state/input_routers.h"

#include <gtest/gtest.h>

#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"
#include "state/shared_state.h"
#include "support/fake_midi_service.h"

namespace gridlume {
namespace {

using testing::FakeMidiService;

TEST(MatchesDeviceName, LowerCasedNameContainsApcMini) {
  // The text looked for is "apc mini" with its space, so a hyphen, an underscore or no separator
  // fails. Letters outside ASCII elsewhere in the name do no harm, but the dot left over from
  // lower-casing İ comes between the letters of "mini" and breaks the match.
  const std::pair<const char*, bool> cases[] = {
      {"APC mini mk2", true},
      {"APC MINI MK2", true},
      {"MIDIIN2 (APC mini mk2)", true},
      {"MIDIOUT2 (APC mini mk2)", true},
      {"APC mini mk2:midi_in", true},
      {"Ärger APC Mini", true},
      {"APC-mini", false},
      {"APCmini", false},
      {"", false},
      {"APC MİNİ", false},  // İ lower-cases to i + dot
      {"Gridlume:apc_mini_input", false},
  };
  for (const auto& [name, matches] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(matches_device_name(name), matches);
  }
}

class ConnectTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  LogSink sink = [this](const std::string& line) { log.push_back(line); };
  FakeMidiService service;
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});

  // Makes a new router for each attempt, all acting on the same state, so a test can read the
  // effect of an input message from the engine.
  Result<DeviceLink, LinkError> connect() {
    return DeviceLink::connect(service, apc_mini_mk2_profile(),
                               std::make_shared<ControllerRouter>(*state), sink);
  }
};

TEST_F(ConnectTest, OpensFirstMatchingPortsAndDarkensEveryLed) {
  // Output and input are chosen separately, each the first match in its own list: apc-1 is paired
  // with other-in although apc-in has the closer name.
  service.outputs = {{"Synth", "synth"}, {"APC mini mk2", "apc-1"}, {"APC mini mk2", "apc-2"}};
  service.inputs = {{"Other APC MINI", "other-in"}, {"APC mini mk2", "apc-in"}};

  auto link = connect();
  ASSERT_TRUE(link);
  EXPECT_EQ(link.value().port_id(), "apc-1");
  EXPECT_TRUE(link.value().has_input());
  EXPECT_EQ(service.opened_inputs, std::vector<std::string>{"other-in"});
  EXPECT_EQ(service.last_output_connection_name, "to controller");
  EXPECT_EQ(service.last_input_connection_name, "from controller");
  EXPECT_EQ(service.sent["apc-1"]->take(), apc_clear_messages());
  EXPECT_TRUE(log.empty());
}

TEST_F(ConnectTest, MissingInputIsLoggedOnceAndNotAFailure) {
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"Keyboard", "kbd"}};
  auto link = connect();
  ASSERT_TRUE(link);
  EXPECT_FALSE(link.value().has_input());
  EXPECT_EQ(log, std::vector<std::string>{"apc: no input port — pad presses will not be received"});
  EXPECT_EQ(service.sent["apc"]->take().size(), 80u);
}

TEST_F(ConnectTest, FailuresCarryTheirText) {
  struct Case {
    const char* what;
    std::function<void(FakeMidiService&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"no service", [](FakeMidiService& s) { s.init_error = "JACK server not running?"; },
       "midi init error: JACK server not running?"},
      {"no device",
       [](FakeMidiService& s) {
         s.outputs = {{"Synth", "synth"}};
       },
       "device not found"},
      {"port held",
       [](FakeMidiService& s) {
         s.outputs = {{"APC mini mk2", "apc"}};
         s.open_output_error = "the port is busy";
       },
       "error while connecting to midi output: the port is busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A service of its own for each case keeps one case's error or ports out of the next.
    FakeMidiService fresh;
    c.arrange(fresh);
    auto link = DeviceLink::connect(fresh, apc_mini_mk2_profile(),
                                    std::make_shared<ControllerRouter>(*state), sink);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text(), c.text);
    // The output is opened before the input, so a failed connect has opened no input that would
    // need closing.
    EXPECT_TRUE(fresh.opened_inputs.empty());
  }
}

TEST_F(ConnectTest, OutputPortPresentComparesIdentifiersOnly) {
  service.outputs = {{"APC mini mk2", "apc"}};
  auto link = connect();
  ASSERT_TRUE(link);
  // A new name under the same identifier is still the same port, while the same name under another
  // identifier is not.
  service.outputs = {{"Renamed", "apc"}};
  EXPECT_EQ(output_port_presence(service, link.value().port_id()), PortPresence::Present);
  service.outputs = {{"APC mini mk2", "apc-other"}};
  EXPECT_EQ(output_port_presence(service, link.value().port_id()), PortPresence::Absent);
  // A listing that fails says nothing about the port. Unknown is kept apart from Absent so that
  // the watcher does not drop a working link for it.
  service.init_error = "busy";
  EXPECT_EQ(output_port_presence(service, link.value().port_id()), PortPresence::Unknown);
}

TEST_F(ConnectTest, InputDeliversPadEventsAndClosesWithTheLink) {
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"APC mini mk2", "apc-in"}};
  const PadCell cell[] = {{0, 0}};
  state->engine().set_modes(cell, PadMode::toggle());
  {
    auto link = connect();
    ASSERT_TRUE(link);
    // Note 56 is cell (0, 0). The pad is in toggle mode, so one press lights it.
    const std::uint8_t press[] = {0x90, 56, 0x7F};
    service.input_handlers.at("apc-in")->handle(press);
    EXPECT_TRUE(state->engine().grid_snapshot().lit[0][0]);
  }
  EXPECT_TRUE(service.input_handlers.empty()) << "the input is closed with its link";
}

TEST(DeviceLink, GridlumesOwnPortsAreTold) {
  struct Case {
    const char* name;
    bool own;
  };
  // An own port starts with "Gridlume", may have a hyphen and digits next, and then needs a colon.
  // "Gridlume-02:x" passes; "Gridlume-x:y" has no digits, and "loopMIDI:Gridlume:1" has the name
  // in the wrong place.
  for (const Case& port : {Case{"Gridlume:Gridlume", true}, Case{"Gridlume:apc_mini_input", true},
                           Case{"Gridlume-02:x", true}, Case{"Gridlume Loop", false},
                           Case{"Gridlume", false}, Case{"Gridlumen:x", false},
                           Case{"Gridlume-x:y", false}, Case{"loopMIDI:Gridlume:1", false}}) {
    EXPECT_EQ(is_own_port_name(port.name), port.own) << port.name;
  }
}

}  // namespace
}  // namespace gridlume
