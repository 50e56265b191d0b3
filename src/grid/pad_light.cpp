#include "grid/pad_light.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gridlume {

namespace {
constexpr std::array<std::string_view, LIGHT_RATES> RATE_NAMES = {"1/24", "1/16", "1/8",
                                                                  "1/4",  "1/2",  "1"};
constexpr std::array<double, LIGHT_RATES> CYCLE_BEATS = {4.0 / 24, 4.0 / 16, 4.0 / 8,
                                                         4.0 / 4,  4.0 / 2,  4.0};
}  // namespace

std::string_view rate_name(LightRate rate) {
  return RATE_NAMES[static_cast<std::size_t>(rate)];
}

std::optional<LightRate> rate_named(std::string_view name) {
  for (std::size_t rate = 0; rate < RATE_NAMES.size(); ++rate)
    if (RATE_NAMES[rate] == name) return static_cast<LightRate>(rate);
  return std::nullopt;
}

double cycle_beats(LightRate rate) {
  return CYCLE_BEATS[static_cast<std::size_t>(rate)];
}

std::string_view light_name(PadLight::Kind kind) {
  switch (kind) {
    case PadLight::Kind::Solid:
      return "Solid";
    case PadLight::Kind::Blink:
      return "Blink";
    case PadLight::Kind::Pulse:
      return "Pulse";
    case PadLight::Kind::Remote:
      return "Remote";
  }
  return "Solid";
}

namespace {
// A pulse takes about this many steps a second: 14 for a 1/4 cycle at 120 BPM.
constexpr double PULSE_STEPS_PER_SECOND = 28;

// The step `time` is in, counted from the light's first cycle.
double step_at(PadLight light, const LightTime& time, int steps) {
  // A step's own start (as next_step_beats gives it) is in that step, not the one before.
  return std::floor(time.beats / cycle_beats(light.rate) * steps + 1e-9);
}
}  // namespace

int light_steps(PadLight light, double bpm) {
  if (light.kind == PadLight::Kind::Blink) return 2;
  if (light.kind != PadLight::Kind::Pulse) return 1;
  const double cycle_seconds = cycle_beats(light.rate) * 60 / bpm;
  const int least = light.rate >= LightRate::Quarter ? 14 : 2;
  // Even, so that a pulse is dark for exactly one step in the middle of its cycle.
  const int steps = 2 * static_cast<int>(std::lround(cycle_seconds * PULSE_STEPS_PER_SECOND / 2));
  return std::clamp(steps, least, 64);
}

float light_level(PadLight light, const LightTime& time) {
  if (!light.moves()) return 1;
  const int steps = light_steps(light, time.bpm);
  const auto step = static_cast<long long>(step_at(light, time, steps)) % steps;
  const auto at = static_cast<int>(step < 0 ? step + steps : step);
  if (light.kind == PadLight::Kind::Blink) return at == 0 ? 1.0f : 0.0f;
  // Down from the colour to dark in the middle of the cycle, then back.
  const int from_top = std::min(at, steps - at);
  return 1.0f - 2.0f * static_cast<float>(from_top) / static_cast<float>(steps);
}

double next_step_beats(PadLight light, const LightTime& time) {
  const int steps = light_steps(light, time.bpm);
  return (step_at(light, time, steps) + 1) * cycle_beats(light.rate) / steps;
}

}  // namespace gridlume
