/*
 * Beats lie on a straight line through an anchor, which pairs a moment with the beat at it. A new
 * tempo moves the anchor first, so time already past keeps its old tempo. The follower turns MIDI
 * clock ticks into beats to set that line by, and takes the current tempo from its caller.
 */
#include "state/beat_clock.h"

namespace gridlume {

namespace {
constexpr int TICKS_PER_BEAT = 24;

double seconds_between(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double>(to - from).count();
}
}  // namespace

LightTime BeatClock::at(SteadyTime now) const {
  return {beats_at_anchor + seconds_between(anchor, now) * bpm / 60, bpm};
}

SteadyTime BeatClock::when(double beats) const {
  const std::chrono::duration<double> after((beats - beats_at_anchor) * 60 / bpm);
  return anchor + std::chrono::duration_cast<SteadyTime::duration>(after);
}

void BeatClock::set_tempo(double new_bpm, SteadyTime now) {
  // Read with the old anchor and tempo, so before both are replaced: 2 s after beat 0 at 120 BPM
  // gives beat 4.
  beats_at_anchor = at(now).beats;
  anchor = now;
  bpm = new_bpm;
}

ClockBeat ClockFollower::start(SteadyTime at, double current_bpm) {
  begin_counting(current_bpm);
  return ClockBeat{at, 0, bpm_};
}

void ClockFollower::begin_counting(double current_bpm) {
  counting_ = true;
  running_ = true;
  ticks_ = -1;  // the first tick after Start is beat 0
  last_beat_.reset();
  bpm_ = current_bpm;
}

std::optional<ClockBeat> ClockFollower::tick(SteadyTime at, double current_bpm) {
  if (!running_) return std::nullopt;
  // A clock already running when Gridlume started listening: its first tick is beat 0.
  if (!counting_) begin_counting(current_bpm);
  if (++ticks_ % TICKS_PER_BEAT != 0) return std::nullopt;
  if (last_beat_) {
    const double seconds = seconds_between(*last_beat_, at);
    // A gap of 0.5 s measures 120 BPM.
    const double measured = seconds > 0 ? 60 / seconds : 0;
    if (measured >= MIN_BPM && measured <= MAX_BPM) bpm_ = measured;
  }
  last_beat_ = at;
  return ClockBeat{at, static_cast<double>(ticks_ / TICKS_PER_BEAT), bpm_};
}

}  // namespace gridlume
