// The tempo and where the beat is, which every moving light follows: 120 BPM from the start,
// or as OSC sets it, or as MIDI clock from another program drives it (24 ticks a beat, Start
// putting the beat back to 0). Plain data; the engine keeps one under its lock.
#pragma once

#include <chrono>
#include <optional>

#include "grid/pad_light.h"

namespace gridlume {

using SteadyTime = std::chrono::steady_clock::time_point;

struct BeatClock {
  SteadyTime anchor{};
  double beats_at_anchor = 0;
  double bpm = DEFAULT_BPM;

  LightTime at(SteadyTime now) const;
  // When the beat reaches `beats` at this tempo.
  SteadyTime when(double beats) const;
  // A new tempo from `now` on; the beat goes on from where it is.
  void set_tempo(double new_bpm, SteadyTime now);
};

// What MIDI clock tells the beat clock: the beat it is at `at`, and the tempo.
struct ClockBeat {
  SteadyTime at{};
  double beats = 0;
  double bpm = DEFAULT_BPM;
};

// Follows MIDI clock as it arrives: at Start, and at every 24th tick after it (or after the
// first tick, for a clock that was already running), a beat to put the beat clock on. A
// beat's tempo is measured over the beat before it; until one has been, and when a beat
// measures outside MIN_BPM-MAX_BPM, the last tempo stays.
class ClockFollower {
 public:
  // `current_bpm`: the beat clock's, which a beat keeps until one has been measured.
  std::optional<ClockBeat> tick(SteadyTime at, double current_bpm);
  ClockBeat start(SteadyTime at, double current_bpm);
  void stop() { running_ = false; }
  void resume() { running_ = true; }

 private:
  void begin_counting(double current_bpm);

  bool counting_ = false;  // a Start or a first tick was seen
  bool running_ = true;    // not stopped
  long long ticks_ = 0;    // since then
  std::optional<SteadyTime> last_beat_;
  double bpm_ = DEFAULT_BPM;
};

}  // namespace gridlume
