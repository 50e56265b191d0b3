/*
 * Drives the watcher one pass at a time against a fake MIDI service and checks what each pass
 * logs, sends and leaves in the shared state. A test sets the service's port lists or errors, runs
 * a pass, then reads the log, the notices and the messages taken from the fake's outputs. State
 * and memory live on from pass to pass, so a second pass shows whether a report is repeated, a
 * link kept or a port reopened. The sleep is a callback, so no test waits for the settle delay.
 */
#include "connection/watcher.h"
#include "state/input_routers.h"

#include <gtest/gtest.h>

#include "device/apc_mini_mk2.h"
#include "device/gridlume_port.h"
#include "state/shared_state.h"
#include "support/fake_midi_service.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

class WatcherTest : public ::testing::Test {
 protected:
  void pass() {
    watcher_pass(
        state, service, memory, [this](const std::string& line) { log.push_back(line); },
        [this](std::chrono::milliseconds delay) {
          sleeps.push_back(delay);
          // take() empties the fake's list, so what a test takes after the pass was sent after the
          // delay. The count() check keeps operator[] from adding an entry for a port that was not
          // opened.
          sent_before_settle = service.sent.count("apc") ? service.sent["apc"]->take().size() : 0;
          return true;
        });
  }

  // Members are destroyed in reverse order, so state, whose engine can still hold a link opened on
  // this service, goes before the service does.
  testing::FakeMidiService service;
  WatcherMemory memory;
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(InitialState{});
  std::vector<std::string> log;
  std::vector<std::chrono::milliseconds> sleeps;
  std::size_t sent_before_settle = 0;
};

TEST_F(WatcherTest, StaysQuietWithoutADevice) {
  pass();
  pass();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(state->engine().outputs().connected());
}

TEST_F(WatcherTest, SaysOnceWhenThereIsNoMidiServiceAtAll) {
  service.init_error = "tried the ALSA sequencer (gone) and JACK (not running)";
  pass();
  pass();
  service.init_error.reset();
  pass();  // a service again: the next absence is a new state
  service.init_error = "tried again";
  pass();
  pass();
  EXPECT_EQ(log,
            (std::vector<std::string>{
                "apc: no MIDI service — tried the ALSA sequencer (gone) and JACK (not running)",
                "apc: no MIDI service — tried again"}));
}

// The window and the tray say why nothing connects: the standard error stream is not seen by
// someone who started Gridlume from the desktop.
TEST_F(WatcherTest, TellsTheWindowWhyItWaits) {
  service.init_error = "tried the ALSA sequencer (gone) and JACK (not running)";
  pass();
  EXPECT_EQ(state->notices().waiting_reason(),
            std::string("no MIDI service: ") + midi_service_advice());
  service.init_error.reset();
  pass();
  EXPECT_EQ(state->notices().waiting_reason(), NO_CONTROLLER_REASON);
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"APC mini mk2", "apc-in"}};
  testing::TrayNotices tray(*state);
  pass();
  EXPECT_TRUE(state->engine().outputs().connected());
  EXPECT_EQ(state->notices().waiting_reason(), "");
  EXPECT_TRUE(tray.take(*state));
}

TEST_F(WatcherTest, AFailedListingWhileConnectedIsNoLoss) {
  // No input port is listed, which connecting reports with a line of its own, so the checks below
  // read the last line and not the whole log.
  service.outputs = {{"APC mini mk2", "apc"}};
  pass();
  ASSERT_TRUE(state->engine().outputs().connected());
  service.init_error = "busy";  // the service could not be asked: the probe decides
  pass();
  EXPECT_TRUE(state->engine().outputs().connected());
  EXPECT_EQ(log.back(), "watcher: connected");
  service.init_error.reset();
  service.probe_fails = true;  // a link whose sends fail (its service went away): gone
  // The link is replaced while the listing works, because connect() fails when the service reports
  // an init error. The error is set again before the pass, so the port's presence is unknown and
  // the failing probe alone ends the link.
  state->engine().outputs().set_link(DeviceLink::connect(service, apc_mini_mk2_profile(),
                                                         std::make_shared<ControllerRouter>(*state),
                                                         [](const std::string&) {})
                                         .value());
  service.init_error = "busy";
  pass();
  EXPECT_FALSE(state->engine().outputs().connected());
  EXPECT_EQ(log.back(), "watcher: device lost");
}

TEST_F(WatcherTest, ConnectsThenPaintsTheGridAfterTheSettleDelay) {
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"APC mini mk2", "apc-in"}};
  testing::TrayNotices tray(*state);
  pass();
  EXPECT_EQ(log, std::vector<std::string>{"watcher: connected"});
  EXPECT_TRUE(state->engine().outputs().connected());
  EXPECT_TRUE(tray.take(*state));
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{CONNECT_SETTLE_DELAY});
  EXPECT_EQ(sent_before_settle, 80u) << "only the clear sequence before the delay";
  const auto refresh = service.sent["apc"]->take();
  // 64 pads go out 32 to a message: 7 bytes ahead of the pads, 32 * 8 for the pads and the closing
  // 0xF7 make 264.
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[0].size(), 264u);

  pass();  // healthy: a probe, nothing logged
  const MidiMessage identity_request{0xF0, 0x7E, 0x00, 0x06, 0x01, 0xF7};
  EXPECT_EQ(service.sent["apc"]->take(), std::vector<MidiMessage>{identity_request});
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(WatcherTest, DropsTheLinkWhenThePortLeavesOrTheProbeFails) {
  // Both rounds share state and memory, which works because a round ends with the link dropped. In
  // the second round the probe is set to fail from the start, yet the first pass still connects;
  // the loss is found by the pass after it.
  for (const bool port_leaves : {true, false}) {
    SCOPED_TRACE(port_leaves ? "port leaves" : "probe fails");
    testing::FakeMidiService fresh;
    fresh.outputs = {{"APC mini mk2", "apc"}};
    fresh.probe_fails = !port_leaves;
    std::vector<std::string> lines;
    const LogSink sink = [&](const std::string& line) { lines.push_back(line); };
    const Sleep no_wait = [](std::chrono::milliseconds) { return true; };
    watcher_pass(state, fresh, memory, sink, no_wait);
    ASSERT_TRUE(state->engine().outputs().connected());
    if (port_leaves) fresh.outputs.clear();
    testing::TrayNotices tray(*state);
    watcher_pass(state, fresh, memory, sink, no_wait);
    EXPECT_EQ(lines.back(), "watcher: device lost");
    EXPECT_FALSE(state->engine().outputs().connected());
    EXPECT_TRUE(tray.take(*state));
  }
}

// Shift held down while the controller is replugged is still down after: Shift + a scene
// button then applies a preset, as it would have without the replug.
TEST_F(WatcherTest, ShiftHeldThroughAReplugStaysHeld) {
  testing::TempDataHome home;
  state = std::make_shared<SharedState>(InitialState{
      {Preset::from_grid("Cold", PadGrid{}), Preset::from_grid("Warm", PadGrid{})}, "Cold", {}});
  state->use_preset_buttons();
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"APC mini mk2", "apc-in"}};
  // Keeps the order of calls a handler expects: handle_now() first, then finish_handled_now() if
  // it took the message, or handle() if it gave up. The handler is looked up on each call because
  // an input closes with its link, so one fetched before the replug would be stale after it.
  const auto deliver = [&](const MidiMessage& message) {
    MidiInputHandler& handler = *service.input_handlers.at("apc-in");
    if (handler.handle_now(message)) {
      handler.finish_handled_now();
    } else {
      handler.handle(message);
    }
  };
  pass();
  deliver({0x90, 122, 0x7F});  // Shift down
  // Only the output leaves the list; that ends the link although the input is still listed.
  service.outputs.clear();
  pass();
  ASSERT_FALSE(state->engine().outputs().connected());
  service.outputs = {{"APC mini mk2", "apc"}};
  pass();
  ASSERT_TRUE(state->engine().outputs().connected());
  // Scene notes start at 112, so 113 has index 1 and picks the second preset. Cold was active
  // until now, so Warm shows that the button counted as Shift + scene.
  deliver({0x90, 113, 0x7F});  // scene 2
  EXPECT_EQ(state->presets().active(), "Warm");
}

TEST_F(WatcherTest, ReportsAFailedConnectOnEveryPass) {
  // A port that cannot be opened is logged by both passes, unlike a missing service, which is
  // logged once. The waiting reason carries the same error text behind its own prefix.
  service.outputs = {{"APC mini mk2", "apc"}};
  service.open_output_error = "busy";
  pass();
  pass();
  const std::string line = "watcher: connect failed: error while connecting to midi output: busy";
  EXPECT_EQ(log, (std::vector<std::string>{line, line}));
  EXPECT_FALSE(state->engine().outputs().connected());
  EXPECT_EQ(state->notices().waiting_reason(),
            "the APC mini mk2 could not be opened: error while connecting to midi output: busy");
}

TEST_F(WatcherTest, KeepsTheVirtualPortOpenAndRemakesOneThatStoppedWorking) {
  memory.forward = {ForwardTarget::Kind::VirtualPort, {}};
  pass();
  pass();
  ASSERT_TRUE(state->engine().outputs().forward_working());
  const std::string opened = "forward: pad states go to the MIDI port 'Gridlume'";
  EXPECT_EQ(log, std::vector<std::string>{opened});
  // This pointer keeps the old port's record alive once the map entry is erased, so the test can
  // still see that it was closed. Erasing the entry also means that what is found under this name
  // later belongs to the reopened port.
  const auto first = service.sent["virtual:Gridlume"];
  first->unusable = true;  // e.g. the JACK server stopped
  service.sent.erase("virtual:Gridlume");
  // The port counts as not working at once, before a pass has looked at it.
  EXPECT_FALSE(state->engine().outputs().forward_working());
  pass();
  EXPECT_EQ(log, (std::vector<std::string>{opened, opened}));
  EXPECT_TRUE(first->closed);
  EXPECT_TRUE(state->engine().outputs().forward_working());

  // A program that connects to the port later gets all 64 states from the next pass (which
  // the service's news of the connection starts at once); the service's thread sends nothing.
  ASSERT_TRUE(service.on_new_peer);
  service.on_new_peer();
  EXPECT_TRUE(service.sent["virtual:Gridlume"]->take().empty());
  pass();
  EXPECT_EQ(service.sent["virtual:Gridlume"]->take().size(), std::size_t(PAD_COUNT));
  pass();
  EXPECT_TRUE(service.sent["virtual:Gridlume"]->take().empty()) << "owed once, sent once";
}

TEST_F(WatcherTest, ANamedPortIsAwaitedAndNeverTheController) {
  memory.forward = {ForwardTarget::Kind::NamedPort, "loopMIDI Port"};
  // The identifier equals the wanted name here, so a match on it alone would send the forwarded
  // states to the controller.
  service.outputs = {{"APC mini mk2", "loopMIDI Port"}};  // the controller, whatever its id
  service.virtual_error = "no virtual ports here";
  pass();
  pass();
  EXPECT_EQ(log.front(),
            "forward: no output port named 'loopMIDI Port' — pad states are not sent until it "
            "appears");
  EXPECT_EQ(std::count(log.begin(), log.end(), log.front()), 1);
  EXPECT_FALSE(state->engine().outputs().forward_working());

  // The configured text equals this port's identifier; the listed name has a number added.
  service.outputs.push_back({"loopMIDI Port 2", "loopMIDI Port"});
  pass();
  EXPECT_EQ(log.back(), "forward: pad states go to 'loopMIDI Port'");
  EXPECT_EQ(service.last_output_connection_name, "gridlume_forward");
  const PadCell cell[] = {{7, 0}};
  state->engine().set_modes(cell, PadMode::toggle());
  state->engine().pad_event(7, 0, true);
  // The controller has the same identifier, so this list can hold other messages too and just the
  // last is compared. Cell (7, 0) is note 0, and the press toggles it on, which gives 0x90, 0,
  // 127.
  const auto forwarded = service.sent["loopMIDI Port"]->take();
  EXPECT_EQ(forwarded.back(), (MidiMessage{0x90, 0, 127}));
}

TEST_F(WatcherTest, KeepsTheFeedbackInputAndAwaitsANamedOne) {
  const PadCell cell[] = {{0, 0}};
  state->engine().set_modes(cell, PadMode::toggle());
  memory.feedback = {ForwardTarget::Kind::VirtualPort, {}};
  pass();
  pass();
  const std::string opened = "feedback: taken from the MIDI port 'Gridlume in'";
  EXPECT_EQ(log, std::vector<std::string>{opened});
  ASSERT_TRUE(service.input_handlers.count("virtual:Gridlume in"));
  // 0x38 is 56, the note of the top-left pad, cell (0, 0).
  service.input_handlers["virtual:Gridlume in"]->handle(MidiMessage{0x90, 0x38, 0x7F});
  EXPECT_TRUE(state->engine().grid_snapshot().lit[0][0]);
  service.dead_inputs.insert("virtual:Gridlume in");  // e.g. the JACK server stopped
  pass();
  EXPECT_EQ(log, (std::vector<std::string>{opened, opened}));

  log.clear();
  // Removes the virtual input, so that the next pass has to look for the named port. The pad was
  // lit through the virtual one, which gives the Note Off at the end a light to put out.
  state->set_feedback(nullptr);
  memory.feedback = {ForwardTarget::Kind::NamedPort, "loopMIDI Port"};
  service.inputs = {{"APC mini mk2", "loopMIDI Port"}};  // the controller, whatever its id
  pass();
  pass();
  EXPECT_EQ(log, std::vector<std::string>{"feedback: no port named 'loopMIDI Port' to take "
                                          "feedback from — none is taken until it appears"});
  service.inputs.push_back({"loopMIDI Port 2", "loopMIDI Port"});
  pass();
  EXPECT_EQ(log.back(), "feedback: taken from 'loopMIDI Port'");
  EXPECT_EQ(service.last_input_connection_name, "gridlume_feedback");
  service.input_handlers["loopMIDI Port"]->handle(MidiMessage{0x80, 0x38, 0x00});
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
}

}  // namespace
}  // namespace gridlume
