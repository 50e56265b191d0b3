// What tells other programs' feedback apart from the echoes of Gridlume's own states, and a
// loop through another program from a program that drives pads. Plain data: the pad engine
// keeps it under its lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "grid/pad_grid.h"

namespace gridlume {

enum class FeedbackSource : std::uint8_t { Midi, Osc };

// A loop through another program that echoes what it hears, which Gridlume cannot see in its
// own connections, turns a pad over and over: more than LOOP_CHANGES changes of one pad by
// one source's feedback within LOOP_WINDOW. That source's feedback for the pad is then
// ignored for LOOP_WINDOW, so what is on the loop dies out, and the pad is reported once.
// Twice the 50 changes a second a program may drive a pad at.
constexpr int LOOP_CHANGES = 100;
constexpr std::chrono::seconds LOOP_WINDOW{1};
struct BrokenLoop {
  int row = 0;
  int col = 0;
  FeedbackSource source = FeedbackSource::Midi;
};
// The line that tells of a loop broken: the pad and what was done.
std::string broken_loop_line(const BrokenLoop& loop);

class FeedbackEchoes {
 public:
  using Clock = std::chrono::steady_clock;
  // States told `copies` times to `source`, which may echo each of them.
  void await(FeedbackSource source, const PadStates& states, int copies, Clock::time_point now);
  // Whether `source`'s feedback for the pad changes nothing: the pad is in a broken loop's
  // quiet time, or this is the echo of a state the source was told (it is counted off).
  bool ignored(FeedbackSource source, int row, int col, bool lit, Clock::time_point now);
  // Counts a change the source's feedback made; breaks a loop that turns the pad too often.
  void changed(FeedbackSource source, int row, int col, Clock::time_point now);
  // The loops broken since the last call, to be told (the MIDI thread builds no text).
  std::vector<BrokenLoop> take_broken_loops();

 private:
  // How many of the states one source was told and has not echoed yet, per pad and state,
  // and when the last was told. Feedback equal to such a state is its echo, maybe overtaken by
  // a newer state on the way, and changes nothing: a loop back to Gridlume settles after a
  // double tap. Counts nobody echoed are forgotten after ECHO_WINDOW.
  struct AwaitedEchoes {
    std::array<std::uint8_t, 2> count{};
    Clock::time_point told{};
  };
  static constexpr std::chrono::seconds ECHO_WINDOW{1};
  // How often one source's feedback changed a pad lately, and until when it is ignored.
  struct Pace {
    Clock::time_point since{};
    int changes = 0;
    Clock::time_point ignored_until{};
    bool unreported = false;
  };
  struct PerSource {
    std::array<AwaitedEchoes, PAD_COUNT> awaited{};
    std::array<Pace, PAD_COUNT> pace{};
  };

  std::array<PerSource, 2> sources_{};  // by FeedbackSource
};

}  // namespace gridlume
