// Lights that move: the engine's frames, Remote pads on the feedback port, and MIDI clock.
#include <gtest/gtest.h>

#include "device/apc_mini_mk2.h"
#include "device/apc_palette.h"
#include "state/beat_clock.h"
#include "state/input_routers.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

constexpr PadColor RED{255, 0, 0};
constexpr PadLight BLINK = PadLight::blink(LightRate::Quarter);

struct Engine {
  explicit Engine(const PadGrid& grid) : state(std::make_shared<SharedState>(initial(grid))) {
    state->engine().outputs().set_link(testing::recording_link(leds));
    state->engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  }
  static InitialState initial(const PadGrid& grid) {
    InitialState initial;
    initial.grid = grid;
    return initial;
  }
  PadEngine& engine() { return state->engine(); }
  // A frame at `beats` on the engine's beat clock.
  std::optional<SteadyTime> frame_at(double beats) {
    return engine().lights().send_frame(engine().lights().clock().when(beats));
  }

  std::shared_ptr<testing::SentMessages> leds = std::make_shared<testing::SentMessages>();
  std::shared_ptr<testing::SentMessages> forwarded = std::make_shared<testing::SentMessages>();
  std::shared_ptr<SharedState> state;
};

// A frame sends the moving pads whose colour changed, together, and names the next step; a
// still grid sends nothing and names none, so nothing wakes.
TEST(LightFrames, SendOnlyWhatMovedAndSleepWhileNothingMoves) {
  PadGrid grid;
  set_pad(grid, {0, 0}, {PadMode::static_mode(), RED, BLINK});
  set_pad(grid, {0, 1}, {PadMode::static_mode(), {0, 0, 255}, BLINK});
  set_pad(grid, {1, 0}, {PadMode::static_mode(), {0, 255, 0}});
  set_pad(grid, {2, 0}, {PadMode::toggle(), RED, BLINK});  // unlit: still
  Engine engine(grid);
  engine.engine().outputs().refresh_leds();
  engine.leds->take();

  const BeatClock clock = engine.engine().lights().clock();
  EXPECT_EQ(engine.frame_at(0.1), clock.when(0.5));
  EXPECT_TRUE(engine.leds->take().empty()) << "the refresh sent these colours already";
  EXPECT_EQ(engine.frame_at(0.6), clock.when(1.0));
  const LedEntry dark[] = {{{0, 0}, 0, 0, 0}, {{0, 1}, 0, 0, 0}};
  EXPECT_EQ(engine.leds->take(), apc_led_messages(dark)) << "both blinking pads, in one message";
  engine.frame_at(0.7);
  EXPECT_TRUE(engine.leds->take().empty());

  const PadCell blinking[] = {{0, 0}, {0, 1}};
  engine.engine().set_lights(blinking, PadLight::solid());
  engine.leds->take();
  EXPECT_EQ(engine.frame_at(0.8), std::nullopt);
  EXPECT_TRUE(engine.leds->take().empty());
}

// A Remote pad shows what its program sends in the APC mini mk2's own LED language; its
// presses change nothing by themselves and go out as its state, and their echoes change
// nothing; a preset applied darkens it.
TEST(RemotePads, ShowWhatTheirProgramSends) {
  testing::TempDataHome home;
  PadGrid grid;
  set_pad(grid, {0, 0}, {PadMode::toggle(), RED, PadLight::remote()});
  Engine engine(grid);
  FeedbackRouter feedback(*engine.state, [](const std::string&) {});
  ControllerRouter controller(*engine.state);
  const auto remote = [&] { return engine.engine().grid_snapshot().remote[0][0]; };

  struct Case {
    MidiMessage message;
    RemoteLight shown;
  };
  const Case cases[] = {
      {{0x96, 0x38, 0x05}, {{255, 0, 0}, PadLight::solid()}},  // palette red, full
      {{0x92, 0x38, 0x05}, {{128, 0, 0}, PadLight::solid()}},  // at 50 %
      {{0x9E, 0x38, 0x15}, {{0, 255, 0}, BLINK}},              // green, blinking at 1/4
      {{0x97, 0x38, 0x2D}, {{0, 0, 255}, PadLight::pulse(LightRate::Sixteenth)}},
      {{0x80, 0x38, 0x00}, {}},  // Note Off darkens
      {{0x96, 0x38, 0x05}, {{255, 0, 0}, PadLight::solid()}},
      {{0x96, 0x38, 0x00}, {}},  // and so does velocity 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.message));
    feedback.handle(c.message);
    EXPECT_EQ(remote(), c.shown);
    const LedEntry shown[] = {{{0, 0}, c.shown.color.r, c.shown.color.g, c.shown.color.b}};
    EXPECT_EQ(engine.leds->take(), apc_led_messages(shown));
  }
  EXPECT_TRUE(engine.forwarded->take().empty()) << "feedback is not told back";

  feedback.handle(MidiMessage{0x96, 0x38, 0x05});
  engine.leds->take();
  const MidiMessage press = {0x90, 0x38, 0x7F}, release = {0x80, 0x38, 0x7F};
  controller.handle(press);
  controller.handle(release);
  EXPECT_EQ(engine.forwarded->take(),
            (std::vector<MidiMessage>{{0x90, 0x38, 0x7F}, {0x80, 0x38, 0x00}}));
  EXPECT_TRUE(engine.leds->take().empty());
  EXPECT_FALSE(engine.engine().grid_snapshot().lit[0][0]);
  feedback.handle(MidiMessage{0x90, 0x38, 0x7F});  // a peer echoing what it heard
  feedback.handle(MidiMessage{0x80, 0x38, 0x00});
  EXPECT_EQ(remote(), (RemoteLight{{255, 0, 0}, PadLight::solid()}));

  engine.state->presets().apply(Preset::from_grid("again", grid));
  EXPECT_EQ(remote(), RemoteLight{});
}

// MIDI clock: Start puts the beat at 0, every 24th tick after it is the next beat, at the
// tempo measured over the beat before; Stop holds the last tempo.
TEST(ClockFollower, BeatsEveryTwentyFourTicks) {
  ClockFollower follower;
  const SteadyTime zero{};
  const auto tick_at = [](double seconds) {
    return SteadyTime{} +
           std::chrono::duration_cast<SteadyTime::duration>(std::chrono::duration<double>(seconds));
  };
  const std::optional<ClockBeat> started = follower.start(zero, 120);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->beats, 0);
  // 240 BPM: a tick every 1/96 s, the first at Start.
  std::vector<ClockBeat> beats;
  for (int tick = 0; tick <= 48; ++tick)
    if (const auto beat = follower.tick(tick_at(tick / 96.0), 120)) beats.push_back(*beat);
  ASSERT_EQ(beats.size(), 3u);
  EXPECT_EQ(beats[0].beats, 0);
  EXPECT_EQ(beats[0].bpm, 120) << "nothing measured yet";
  EXPECT_EQ(beats[2].beats, 2);
  EXPECT_NEAR(beats[2].bpm, 240, 0.01);
  EXPECT_EQ(beats[2].at, tick_at(0.5));

  follower.stop();
  EXPECT_FALSE(follower.tick(tick_at(1), 240));
  follower.resume();
  for (int tick = 49; tick < 72; ++tick) follower.tick(tick_at(10 + tick), 240);  // far too slow
  const std::optional<ClockBeat> slow = follower.tick(tick_at(90), 240);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->beats, 3);
  EXPECT_NEAR(slow->bpm, 240, 0.01) << "a tempo out of range is not taken";
}

TEST(ClockFollower, TheHeaderShowsTheTempoWhileAClockDrivesIt) {
  Engine engine(PadGrid{});
  FeedbackRouter feedback(*engine.state, [](const std::string&) {});
  const auto tempo = [&] {
    return engine.engine().lights().clock_tempo(std::chrono::steady_clock::now());
  };
  EXPECT_FALSE(tempo());
  feedback.handle(MidiMessage{0xFA});
  EXPECT_EQ(tempo(), DEFAULT_BPM);
  EXPECT_EQ(engine.engine().lights().clock().beats_at_anchor, 0);
  feedback.handle(MidiMessage{0xFC});
  EXPECT_FALSE(tempo());
  EXPECT_EQ(engine.engine().lights().bpm(), DEFAULT_BPM) << "the last tempo stays";
}

}  // namespace
}  // namespace gridlume
