// How a pad's light moves: still, blinking or pulsing in cycles of a note length at the tempo,
// or as another program sets it (Remote). A cycle of 1/4 lasts one beat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gridlume {

enum class LightRate : std::uint8_t { Twentyfourth, Sixteenth, Eighth, Quarter, Half, Whole };
constexpr int LIGHT_RATES = 6;

// "1/24", "1/16", "1/8", "1/4", "1/2", "1".
std::string_view rate_name(LightRate rate);
std::optional<LightRate> rate_named(std::string_view name);
// A cycle's length in beats (quarter notes): 1/24 is a sixth of a beat, 1 is four.
double cycle_beats(LightRate rate);

struct PadLight {
  enum class Kind : std::uint8_t { Solid, Blink, Pulse, Remote };
  Kind kind = Kind::Solid;
  LightRate rate = LightRate::Quarter;  // Blink and Pulse only

  static constexpr PadLight solid() { return {Kind::Solid, LightRate::Quarter}; }
  static constexpr PadLight blink(LightRate rate) { return {Kind::Blink, rate}; }
  static constexpr PadLight pulse(LightRate rate) { return {Kind::Pulse, rate}; }
  static constexpr PadLight remote() { return {Kind::Remote, LightRate::Quarter}; }

  bool moves() const { return kind == Kind::Blink || kind == Kind::Pulse; }
  friend bool operator==(const PadLight& a, const PadLight& b) {
    return a.kind == b.kind && (!a.moves() || a.rate == b.rate);
  }
};

// "Solid", "Blink", "Pulse" or "Remote".
std::string_view light_name(PadLight::Kind kind);

constexpr double DEFAULT_BPM = 120;
// The tempi that OSC and MIDI clock may set.
constexpr double MIN_BPM = 20;
constexpr double MAX_BPM = 400;

// Where the moving lights stand: beats since their phase was last aligned, at a tempo. Every
// light of one rate is at the same point of its cycle.
struct LightTime {
  double beats = 0;
  double bpm = DEFAULT_BPM;
};

// The steps a moving light takes per cycle, each shown until the next: a blink two (on, then
// dark); a pulse as many as about 28 a second allows, at least 14 (8 levels, down and back)
// at 1/4 and slower, at least 2 faster.
int light_steps(PadLight light, double bpm);
// A moving light's brightness at `time`, from 1 (its colour) to 0 (dark); 1 for one that
// does not move.
float light_level(PadLight light, const LightTime& time);
// The beat at which the light takes its next step after `time`.
double next_step_beats(PadLight light, const LightTime& time);

}  // namespace gridlume
