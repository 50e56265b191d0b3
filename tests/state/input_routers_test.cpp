#include "state/input_routers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <deque>
#include <random>
#include <thread>

#include "device/apc_mini_mk2.h"
#include "device/device_link.h"
#include "device/gridlume_port.h"
#include "state/shared_state.h"
#include "support/fake_midi_service.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

// Every pad Momentary, so each press and release shows in the lit flags.
std::shared_ptr<SharedState> momentary_state() {
  InitialState initial;
  for (auto& row : initial.grid.pads)
    for (Pad& pad : row) pad.mode = PadMode::momentary();
  return std::make_shared<SharedState>(initial);
}

std::vector<PadCell> lit_cells(const PadGrid& grid) {
  std::vector<PadCell> cells;
  for (std::uint8_t row = 0; row < 8; ++row)
    for (std::uint8_t col = 0; col < 8; ++col)
      if (grid.lit[row][col]) cells.push_back({row, col});
  return cells;
}

// As the delivery hands a message on: on the service's thread, else on the delivery thread.
void deliver(MidiInputHandler& router, std::span<const std::uint8_t> message,
             bool on_service_thread = true) {
  if (!on_service_thread || !router.handle_now(message)) return router.handle(message);
  router.finish_handled_now();
}

TEST(ControllerRouter, DecodesPadPressesOnAnyChannel) {
  struct Case {
    std::vector<std::uint8_t> message;
    std::vector<PadCell> lit_after;
  };
  const Case cases[] = {
      {{0x90, 0x38, 0x7F}, {{0, 0}}},
      {{0x9F, 0x07, 0x01}, {{7, 7}}},
      {{0x90, 0x3F, 0x7F, 0x00}, {{0, 7}}},  // only the first three bytes count
      {{0x90, 0x40, 0x7F}, {}},              // note 64: outside the grid
      {{0x90, 0x64, 0x7F}, {}},
      {{0x90, 0x70, 0x7F}, {}},
      {{0xB0, 0x30, 0x7F}, {}},
      {{0xA0, 0x38, 0x7F}, {}},
      {{0x38, 0x38, 0x7F}, {}},
      {{0xC0, 0x05}, {}},
      {{0xF8}, {}},
      {{0xF0, 0x00, 0x20, 0x29}, {}},  // a SysEx without its end: nothing, and no later effect
  };
  for (const Case& c : cases) {
    for (const bool on_service_thread : {true, false}) {
      SCOPED_TRACE(::testing::PrintToString(c.message) + (on_service_thread ? " now" : " waiting"));
      const auto state = momentary_state();
      ControllerRouter router(*state);
      deliver(router, c.message, on_service_thread);
      EXPECT_EQ(lit_cells(state->engine().grid_snapshot()), c.lit_after);
    }
  }
}

TEST(ControllerRouter, NoteOffAndZeroVelocityRelease) {
  for (const std::vector<std::uint8_t>& release :
       {std::vector<std::uint8_t>{0x80, 0x38, 0x40}, std::vector<std::uint8_t>{0x90, 0x38, 0x00}}) {
    const auto state = momentary_state();
    ControllerRouter router(*state);
    const std::uint8_t press[] = {0x90, 0x38, 0x01};
    deliver(router, press);
    ASSERT_TRUE(state->engine().grid_snapshot().lit[0][0]);
    deliver(router, release);
    EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
  }
}

// A state that goes closes its link's input first, so no message reaches a handler of a
// state that is gone.
TEST(ControllerRouter, AStateThatGoesClosesItsInputFirst) {
  testing::FakeMidiService service;
  service.outputs = {{"APC mini mk2", "apc"}};
  service.inputs = {{"APC mini mk2", "apc"}};
  auto state = momentary_state();
  auto link =
      DeviceLink::connect(service, apc_mini_mk2_profile(),
                          std::make_shared<ControllerRouter>(*state), [](const std::string&) {});
  ASSERT_TRUE(link);
  state->engine().outputs().set_link(std::move(link).value());
  ASSERT_EQ(service.input_handlers.count("apc"), 1u);
  state.reset();
  EXPECT_TRUE(service.input_handlers.empty());
}

// A press after an unfinished SysEx is a press.
TEST(ControllerRouter, APressAfterAnUnfinishedSysExCounts) {
  const auto state = momentary_state();
  const std::uint8_t sysex[] = {0xF0, 0x00, 0x20, 0x29};
  const std::uint8_t press[] = {0x90, 0x38, 0x7F};
  ControllerRouter handler(*state);
  EXPECT_TRUE(handler.handle_now(sysex));
  handler.finish_handled_now();
  EXPECT_TRUE(handler.handle_now(press));
  handler.finish_handled_now();
  EXPECT_EQ(lit_cells(state->engine().grid_snapshot()), (std::vector<PadCell>{{0, 0}}));
}

// On the service's thread a press is answered at once, and the redraw follows on the delivery
// thread; when the engine lock is taken, the press waits whole for the delivery thread.
TEST(ControllerRouter, APressIsAnsweredAtOnceOrWaitsWholeForTheLock) {
  const auto state = momentary_state();
  const auto sent = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(sent));
  const auto redraws = std::make_shared<testing::CountingRepaint>();
  state->notices().set_repaint_handle(redraws);
  ControllerRouter handler(*state);
  const std::uint8_t press[] = {0x90, 0x38, 0x7F}, release[] = {0x80, 0x38, 0x00};
  const PadCells pad = {{0, 0}};

  EXPECT_TRUE(handler.handle_now(press));
  EXPECT_EQ(sent->take(), apc_led_messages(led_entries(state->engine().grid_snapshot(), pad)));
  EXPECT_EQ(redraws->count, 0) << "no redraw on the service's thread";
  handler.finish_handled_now();
  EXPECT_EQ(redraws->count, 1);

  {
    testing::EngineLockHolder holder(*state);
    EXPECT_FALSE(handler.handle_now(release));
  }
  EXPECT_TRUE(state->engine().grid_snapshot().lit[0][0]) << "not applied";
  EXPECT_TRUE(sent->take().empty());
  handler.handle(release);
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
  EXPECT_EQ(sent->take(), apc_led_messages(led_entries(state->engine().grid_snapshot(), pad)));
}

// What Gridlume does not act on (faders, buttons, Shift, notes from 64 up, on any channel)
// goes to the forward output unchanged, in order with the pad states; on the service's thread
// only when the engine lock is free, else behind it on the delivery thread.
TEST(ControllerRouter, PassesOnWhatItDoesNotActOnInOrderWithPadStates) {
  const auto state = momentary_state();
  const auto forwarded = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  struct Controls : PadStateListener {
    std::vector<ControlMessage> seen;
    void pads_changed(const PadStateChange& change) noexcept override {
      if (change.control) seen.push_back(*change.control);
    }
  };
  const auto controls = std::make_shared<Controls>();
  state->engine().outputs().add_listener(controls);
  ControllerRouter handler(*state);
  const std::vector<MidiMessage> messages = {
      {0xB0, 0x30, 0x7F},  // fader 1
      {0x90, 0x38, 0x7F},  // pad (0, 0) pressed: its state goes out
      {0x90, 0x64, 0x7F},  // track button 1
      {0x93, 0x7A, 0x00},  // Shift released, on another channel
      {0xE0, 0x00, 0x40},  // pitch bend
  };
  for (const MidiMessage& message : messages) {
    EXPECT_TRUE(handler.handle_now(message));
    handler.finish_handled_now();
  }
  EXPECT_EQ(forwarded->take(), (std::vector<MidiMessage>{{0xB0, 0x30, 0x7F},
                                                         {0x90, 0x38, 0x7F},
                                                         {0x90, 0x64, 0x7F},
                                                         {0x93, 0x7A, 0x00},
                                                         {0xE0, 0x00, 0x40}}));

  const MidiMessage fader = {0xB8, 0x38, 0x10};
  {
    testing::EngineLockHolder holder(*state);
    EXPECT_FALSE(handler.handle_now(fader)) << "the engine lock is taken: it waits";
  }
  handler.handle(fader);
  EXPECT_EQ(forwarded->take(), std::vector<MidiMessage>{fader});
  using Kind = ControlMessage::Kind;
  EXPECT_EQ(
      controls->seen,
      (std::vector<ControlMessage>{
          {Kind::Fader, 0, 127}, {Kind::Track, 0, 1}, {Kind::Shift, 0, 0}, {Kind::Fader, 8, 16}}))
      << "the listeners (OSC) hear of faders and buttons too";
}

// The controller reports its pad mode when the user switches it (Shift and a scene button):
// the window and the tray say so, nothing is passed on, and back in Session mode every pad and
// button LED is sent again. A new link starts in Session mode.
TEST(ControllerRouter, TheControllersPadModeIsShownAndSessionModeGetsEveryLedAgain) {
  const auto state = momentary_state();
  const auto leds = std::make_shared<testing::SentMessages>();
  const auto forwarded = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(leds));
  state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  state->engine().buttons().set_led(0, 1);  // track button 1
  leds->take();
  testing::TrayNotices tray(*state);
  ControllerRouter handler(*state);
  const auto report = [&](std::uint8_t mode) {
    const MidiMessage message = {0xF0, 0x47, 0x7F, 0x4F, 0x62, 0x00, 0x01, mode, 0xF7};
    EXPECT_FALSE(handler.handle_now(message)) << "on the delivery thread";
    handler.handle(message);
  };

  report(0x02);
  EXPECT_EQ(state->engine().outputs().device_mode(), DeviceMode::Drum);
  EXPECT_EQ(state->controller_status().detail, "in Drum mode");
  EXPECT_TRUE(tray.take(*state));
  EXPECT_TRUE(leds->take().empty());
  report(0x01);
  EXPECT_EQ(state->controller_status().detail, "in Note mode");
  report(0x00);
  EXPECT_EQ(state->controller_status().detail, "");
  std::vector<MidiMessage> again =
      apc_led_messages(all_led_entries(state->engine().grid_snapshot()));
  for (int index = 0; index < BUTTON_LED_COUNT; ++index)
    again.push_back({0x90, gridlume_button_note(index), static_cast<std::uint8_t>(index == 0)});
  EXPECT_EQ(leds->take(), again);
  EXPECT_TRUE(forwarded->take().empty()) << "not passed on";

  report(0x02);
  state->engine().outputs().set_link(testing::recording_link(leds));
  EXPECT_EQ(state->engine().outputs().device_mode(), DeviceMode::Session);
}

// With preset buttons, Shift + scene button k applies the k-th preset (neither press nor
// release is passed on) and the scene LEDs show which of the first eight is active; other
// programs cannot set those LEDs.
TEST(ControllerRouter, ShiftAndASceneButtonApplyAPreset) {
  testing::TempDataHome home;
  PadGrid warm;
  warm.pads[0][0] = {PadMode::toggle(), {200, 100, 0}};
  const auto state = std::make_shared<SharedState>(InitialState{
      {Preset::from_grid("Cold", PadGrid{}), Preset::from_grid("Warm", warm)}, "Cold", {}});
  const auto leds = std::make_shared<testing::SentMessages>();
  const auto forwarded = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(leds));
  state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  state->use_preset_buttons();
  EXPECT_EQ(leds->take(), (std::vector<MidiMessage>{{0x90, 112, 1}})) << "Cold is first";
  ControllerRouter handler(*state);
  const auto send = [&](const MidiMessage& message) { deliver(handler, message); };

  send({0x90, 122, 0x7F});  // Shift down
  send({0x90, 113, 0x7F});  // scene 2
  send({0x80, 113, 0x00});
  send({0x90, 122, 0x00});  // Shift up
  send({0x90, 114, 0x7F});  // scene 3 alone: the controller's, passed on
  EXPECT_EQ(state->presets().active(), "Warm");
  EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].color, (PadColor{200, 100, 0}));
  const auto passed = forwarded->take();  // Shift, the preset's 64 states, Shift, scene 3
  ASSERT_EQ(passed.size(), 3u + PAD_COUNT);
  EXPECT_EQ(passed.front(), (MidiMessage{0x90, 122, 0x7F}));
  EXPECT_EQ(passed[passed.size() - 2], (MidiMessage{0x90, 122, 0x00}));
  EXPECT_EQ(passed.back(), (MidiMessage{0x90, 114, 0x7F}));
  const auto sent = leds->take();
  EXPECT_NE(std::find(sent.begin(), sent.end(), MidiMessage{0x90, 112, 0}), sent.end());
  EXPECT_NE(std::find(sent.begin(), sent.end(), MidiMessage{0x90, 113, 1}), sent.end());

  FeedbackRouter feedback(*state, [](const std::string&) {});
  feedback.handle(MidiMessage{0x90, 112, 2});
  feedback.handle(MidiMessage{0x90, 100, 1});
  EXPECT_EQ(leds->take(), (std::vector<MidiMessage>{{0x90, 100, 1}})) << "the scene LEDs are ours";
}

// Feedback sets lit states: what changes goes to the controller and to other programs, what
// already is so sends nothing, so a peer echoing Gridlume's own states settles at once.
TEST(FeedbackRouter, ChangesOnlyWhatDiffersAndSettlesAnEchoAtOnce) {
  InitialState initial;
  initial.grid.pads[0][0].mode = PadMode::toggle();
  initial.grid.pads[7][7].mode = PadMode::static_mode();
  const auto state = std::make_shared<SharedState>(initial);
  const auto leds = std::make_shared<testing::SentMessages>();
  const auto forwarded = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(leds));
  state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  FeedbackRouter feedback(*state, [](const std::string&) {});
  const auto send = [&](const MidiMessage& message) { deliver(feedback, message); };

  send({0x90, 0x38, 0x7F});  // pad (0, 0) on
  EXPECT_TRUE(state->engine().grid_snapshot().lit[0][0]);
  EXPECT_EQ(leds->take().size(), 1u) << "its LED";
  EXPECT_EQ(forwarded->take(), (std::vector<MidiMessage>{{0x90, 0x38, 0x7F}}));
  for (int echo = 0; echo < 3; ++echo) send({0x90, 0x38, 0x7F});
  send({0x90, 0x07, 0x7F});  // a Static pad
  EXPECT_TRUE(leds->take().empty());
  EXPECT_TRUE(forwarded->take().empty()) << "nothing changed: nothing said";
  send({0x80, 0x38, 0x00});
  EXPECT_FALSE(state->engine().grid_snapshot().lit[0][0]);
  EXPECT_EQ(forwarded->take(), (std::vector<MidiMessage>{{0x80, 0x38, 0x00}}));
}

// A peer that echoes what it hears, or a port connected back to Gridlume, hears a pad change
// twice before its first echo returns (a tap, a double tap). Those late echoes change nothing,
// on MIDI as on OSC, and the loop comes to rest. A peer's own changes apply, also when it
// drives a pad on and off as fast as it likes, and so does a state a press left unechoed, once
// that is a while ago.
TEST(FeedbackRouter, LateEchoesOfOurOwnStatesSettleAndThePeersOwnChangesApply) {
  struct Recorder : PadStateListener {
    std::vector<PadState> heard;
    void pads_changed(const PadStateChange& change) noexcept override {
      heard.insert(heard.end(), change.pads.begin(), change.pads.end());
    }
  };
  for (const auto source : {PadEngine::FeedbackSource::Midi, PadEngine::FeedbackSource::Osc}) {
    SCOPED_TRACE(source == PadEngine::FeedbackSource::Midi ? "MIDI" : "OSC");
    InitialState initial;
    initial.grid.pads[0][0].mode = PadMode::toggle();
    initial.grid.pads[0][1].mode = PadMode::momentary();
    initial.grid.pads[0][2].mode = PadMode::toggle();
    const auto state = std::make_shared<SharedState>(initial);
    const auto leds = std::make_shared<testing::SentMessages>();
    const auto forwarded = std::make_shared<testing::SentMessages>();
    const auto listener = std::make_shared<Recorder>();
    state->engine().outputs().set_link(testing::recording_link(leds));
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
    state->engine().outputs().add_listener(listener);
    FeedbackRouter feedback(*state, [](const std::string&) {});
    // Everything the peer heard since the last call, sent back; how many states that was.
    const auto echo = [&] {
      const std::vector<MidiMessage> notes = forwarded->take();
      const std::vector<PadState> heard = std::exchange(listener->heard, {});
      if (source == PadEngine::FeedbackSource::Midi) {
        for (const MidiMessage& note : notes) feedback.handle(note);
      } else {
        for (const PadState& pad : heard)
          state->engine().set_lit(pad.row, pad.col, pad.lit, source);
      }
      return notes.size();
    };

    state->engine().pad_event(0, 0, true);  // on
    state->engine().pad_event(0, 0, true);  // off
    state->engine().pad_event(0, 1, true);  // a tap: lit, dark
    state->engine().pad_event(0, 1, false);
    state->engine().pad_event(0, 0, true);  // on again
    EXPECT_EQ(echo(), 5u);
    EXPECT_EQ(echo(), 0u) << "settled at once";
    EXPECT_TRUE(state->engine().grid_snapshot().lit[0][0]);
    EXPECT_FALSE(state->engine().grid_snapshot().lit[0][1]);
    leds->take();

    state->engine().set_lit(0, 2, true, source);  // the peer's own change
    EXPECT_TRUE(state->engine().grid_snapshot().lit[0][2]);
    EXPECT_EQ(leds->take().size(), 1u);
    EXPECT_EQ(echo(), 1u);
    EXPECT_EQ(echo(), 0u);
    for (const bool lit : {false, true, false, true}) {  // driven, nothing echoed
      state->engine().set_lit(0, 2, lit, source);
      EXPECT_EQ(state->engine().grid_snapshot().lit[0][2], lit);
    }

    // A tap of (0, 1) that nobody echoes.
    state->engine().pad_event(0, 1, true);
    state->engine().pad_event(0, 1, false);
    state->engine().set_lit(0, 1, true, source);
    EXPECT_FALSE(state->engine().grid_snapshot().lit[0][1]) << "taken for the tap's echo";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    state->engine().set_lit(0, 1, true, source);
    EXPECT_TRUE(state->engine().grid_snapshot().lit[0][1]) << "a while later it is its own";
  }
}

// A loop back into Gridlume, whatever started its traffic: presses, OSC lit states, another
// program's feedback, a sync, a preset. Gridlume's own output connected to "Gridlume in" is
// a loop it sees: each state told comes back that often and is awaited. A second path
// through another program (an echoing peer, Midi Through) is one it cannot see: the pad then
// turns over and over until the loop is broken, and that is reported.
TEST(FeedbackRouter, LoopsSettleWhateverStartedThem) {
  testing::TempDataHome home;  // a preset applied is remembered
  struct Case {
    const char* name;
    int seen;    // loops Gridlume sees in its own connections
    int unseen;  // more paths back, through other programs
  };
  for (const Case& loop :
       {Case{"one loop it sees", 1, 0}, Case{"and one more through a peer", 1, 1},
        Case{"one through a peer", 0, 1}}) {
    SCOPED_TRACE(loop.name);
    PadGrid grid;
    grid.pads[0][0].mode = PadMode::toggle();
    grid.pads[0][1].mode = PadMode::toggle();
    const auto state = std::make_shared<SharedState>(
        InitialState{{Preset::from_grid("Lights", grid)}, std::nullopt, grid});
    const auto forwarded = std::make_shared<testing::SentMessages>();
    forwarded->loops_back = loop.seen;
    state->engine().outputs().set_link(
        testing::recording_link(std::make_shared<testing::SentMessages>()));
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
    FeedbackRouter feedback(*state, [](const std::string&) {});
    // Everything that went out comes back on each path, until nothing more goes out.
    const auto run_loop = [&] {
      for (int round = 0; round < 1000; ++round) {
        const std::vector<MidiMessage> told = forwarded->take();
        if (told.empty()) return round;
        for (const MidiMessage& note : told)
          for (int copy = 0; copy < loop.seen + loop.unseen; ++copy) feedback.handle(note);
      }
      return -1;
    };
    const auto lit = [&](int col) { return state->engine().grid_snapshot().lit[0][col]; };

    state->engine().set_lit(0, 0, true, PadEngine::FeedbackSource::Osc);
    state->engine().set_lit(0, 0, false, PadEngine::FeedbackSource::Osc);
    state->engine().set_lit(0, 1, true, PadEngine::FeedbackSource::Midi);  // another program
    state->engine().set_lit(0, 1, false, PadEngine::FeedbackSource::Midi);
    state->engine().pad_event(0, 1, true);
    state->engine().pad_event(0, 1, true);
    state->send_all_states(PadEngine::Audience::ForwardOutput);
    state->engine().pad_event(0, 0, true);
    state->presets().apply(state->presets().list().front());
    state->engine().pad_event(0, 0, true);
    const int rounds = run_loop();
    EXPECT_GE(rounds, 0) << "still turning";
    const auto broken = state->engine().take_broken_loops();
    if (loop.unseen == 0) {
      EXPECT_LE(rounds, 2);
      EXPECT_TRUE(lit(0)) << "as the last press left it";
      EXPECT_FALSE(lit(1));
      EXPECT_TRUE(broken.empty());
    } else {
      EXPECT_LE(rounds, LOOP_CHANGES + 5);
      for (const BrokenLoop& pad : broken) {
        EXPECT_EQ(pad.row, 0);
        EXPECT_EQ(pad.source, PadEngine::FeedbackSource::Midi);
      }
      EXPECT_EQ(broken_loop_line(broken.at(0)),
                "feedback: pad 0," + std::to_string(broken[0].col) +
                    " turned over 100 times in a second, a loop through another program: its "
                    "MIDI feedback is ignored for a second");
    }
  }
}

// A stress run of the same: random presses, OSC and MIDI feedback, syncs and presets, on a
// loop seen once or twice and one through a peer, echoed in random order. Each ends quiet,
// and what other programs were told last of each pad is the pad's state.
TEST(FeedbackRouter, RandomTrafficOnAnyLoopEndsQuietAndTold) {
  testing::TempDataHome home;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int below) { return static_cast<int>(random() % below); };
    const int seen = pick(3), unseen = seen == 0 ? 1 : pick(2);
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << ", " << seen << " seen, " << unseen << " unseen");
    PadGrid grid;
    grid.pads[0][0].mode = PadMode::toggle();
    grid.pads[0][1].mode = PadMode::momentary();
    grid.pads[1][0].mode = grid.pads[1][1].mode = PadMode::radio(1);
    const auto state = std::make_shared<SharedState>(
        InitialState{{Preset::from_grid("Lights", grid)}, std::nullopt, grid});
    const auto forwarded = std::make_shared<testing::SentMessages>();
    forwarded->loops_back = seen;
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
    FeedbackRouter feedback(*state, [](const std::string&) {});
    std::array<int, PAD_COUNT> told_last{};  // 1 lit, 0 dark, -1 never told
    told_last.fill(-1);
    std::deque<MidiMessage> on_the_loop;
    const auto take_told = [&] {
      for (const MidiMessage& note : forwarded->take()) {
        told_last[note[1]] = note[0] == 0x90 ? 1 : 0;
        for (int copy = 0; copy < seen + unseen; ++copy) on_the_loop.push_back(note);
      }
    };
    for (int step = 0; step < 200; ++step) {
      const int row = pick(2), col = pick(2);
      switch (pick(7)) {
        case 0:
          state->engine().pad_event(row, col, true);
          break;
        case 1:
          state->engine().pad_event(row, col, false);
          break;
        case 2:
          state->engine().set_lit(row, col, pick(2), PadEngine::FeedbackSource::Osc);
          break;
        case 3:
          state->engine().set_lit(row, col, pick(2), PadEngine::FeedbackSource::Midi);
          break;
        case 4:
          state->send_all_states(PadEngine::Audience::ForwardOutput);
          break;
        case 5:
          if (pick(10) == 0) state->presets().apply(state->presets().list().front());
          break;
        default:  // some of what is on the loop comes back, in a shuffled order
          for (int echoed = pick(6); echoed > 0 && !on_the_loop.empty(); --echoed) {
            const std::size_t at =
                static_cast<std::size_t>(pick(static_cast<int>(on_the_loop.size())));
            feedback.handle(on_the_loop[at]);
            on_the_loop.erase(on_the_loop.begin() + static_cast<std::ptrdiff_t>(at));
          }
      }
      take_told();
    }
    int rounds = 0;
    for (; !on_the_loop.empty() && rounds < 100000; ++rounds) {
      feedback.handle(on_the_loop.front());
      on_the_loop.pop_front();
      take_told();
    }
    EXPECT_TRUE(on_the_loop.empty()) << "still turning";
    const PadGrid now = state->engine().grid_snapshot();
    for (int pad = 0; pad < PAD_COUNT; ++pad)
      if (told_last[pad] >= 0) {
        const PadCell cell =
            *gridlume_pad_at(static_cast<std::uint8_t>(pad));  // the APC's numbering
        EXPECT_EQ(told_last[pad] == 1, now.lit[cell.row][cell.col]) << "note " << pad;
      }
  }
}

// A program that drives a pad through feedback is never held back, with a loop Gridlume sees
// and without one, as fast as twice the 50 changes a second it may send, and a listener that
// never echoes is told every change.
TEST(FeedbackRouter, AProgramDrivingAPadIsNeverHeldBack) {
  for (const int seen : {0, 1}) {
    SCOPED_TRACE(seen ? "with a loop" : "without a loop");
    InitialState initial;
    initial.grid.pads[0][0].mode = PadMode::toggle();
    const auto state = std::make_shared<SharedState>(initial);
    const auto forwarded = std::make_shared<testing::SentMessages>();
    forwarded->loops_back = seen;
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
    FeedbackRouter feedback(*state, [](const std::string&) {});
    std::size_t told = 0;
    for (int change = 1; change <= LOOP_CHANGES; ++change) {
      const bool lit = change % 2 == 1;
      feedback.handle(MidiMessage{static_cast<std::uint8_t>(lit ? 0x90 : 0x80), 0x38,
                                  static_cast<std::uint8_t>(lit ? 0x7F : 0)});
      ASSERT_EQ(state->engine().grid_snapshot().lit[0][0], lit) << "change " << change;
      const std::vector<MidiMessage> out = forwarded->take();
      told += out.size();
      if (seen)
        for (const MidiMessage& note : out) feedback.handle(note);  // the loop's echo
    }
    EXPECT_EQ(told, std::size_t(LOOP_CHANGES));
    EXPECT_TRUE(state->engine().take_broken_loops().empty());
  }
}

// Button LEDs set by feedback reach the controller, and a new connection gets them again
// right after its clear sequence and when it is painted. Anything else is dropped with at
// most one line a second.
TEST(FeedbackRouter, ButtonLedsAreKeptForTheNextConnectionAndGarbageIsSaidOnce) {
  const auto state = momentary_state();
  std::vector<std::string> lines;
  FeedbackRouter feedback(*state, [&](const std::string& line) { lines.push_back(line); });
  const auto first = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(first));
  EXPECT_TRUE(feedback.handle_now(MidiMessage{0x90, 0x64, 0x01}));
  EXPECT_TRUE(feedback.handle_now(MidiMessage{0x90, 0x77, 0x02}));
  EXPECT_TRUE(feedback.handle_now(MidiMessage{0x90, 0x65, 0x01}));
  EXPECT_TRUE(feedback.handle_now(MidiMessage{0x80, 0x65, 0x00}));
  feedback.finish_handled_now();
  EXPECT_EQ(first->take(),
            (std::vector<MidiMessage>{
                {0x90, 0x64, 0x01}, {0x90, 0x77, 0x02}, {0x90, 0x65, 0x01}, {0x90, 0x65, 0x00}}));

  const auto second = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(second));
  EXPECT_EQ(second->take(), (std::vector<MidiMessage>{{0x90, 0x64, 0x01}, {0x90, 0x77, 0x02}}));
  // Painted once it settled: the buttons again, after the pads (a controller still settling
  // may have missed the first).
  state->engine().outputs().refresh_leds();
  const std::vector<MidiMessage> painted = second->take();
  ASSERT_GE(painted.size(), 2u);
  EXPECT_EQ(std::vector<MidiMessage>(painted.end() - 2, painted.end()),
            (std::vector<MidiMessage>{{0x90, 0x64, 0x01}, {0x90, 0x77, 0x02}}));

  for (const MidiMessage& garbage :
       {MidiMessage{0xB0, 0x30, 0x7F}, MidiMessage{0x90, 0x64}, MidiMessage{0x90, 0x64, 0x05}}) {
    EXPECT_FALSE(feedback.handle_now(garbage));
    feedback.handle(garbage);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("feedback: ignored B0 30 7F")) << lines[0];
  EXPECT_TRUE(second->take().empty());
}

}  // namespace
}  // namespace gridlume
