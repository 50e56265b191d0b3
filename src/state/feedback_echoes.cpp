/*
 * For each source and pad this keeps two records: told states still to come back, and how fast
 * feedback turns the pad. States go in through `await`, feedback is checked by `ignored`, and what
 * that lets through and changes a pad is counted by `changed`. The caller passes the time in.
 */
#include "state/feedback_echoes.h"

#include <algorithm>
#include <utility>

namespace gridlume {

void FeedbackEchoes::await(FeedbackSource source, const PadStates& states, int copies,
                           Clock::time_point now) {
  for (const PadState& state : states) {
    AwaitedEchoes& awaited =
        sources_[static_cast<std::size_t>(source)].awaited[state.row * GRID_SIZE + state.col];
    // Stops at 255 because a wrapped count would forget echoes: 254 + 3 would become 1.
    awaited.count[state.lit] =
        static_cast<std::uint8_t>(std::min(awaited.count[state.lit] + copies, UINT8_MAX));
    awaited.told = now;
  }
}

bool FeedbackEchoes::ignored(FeedbackSource source, int row, int col, bool lit,
                             Clock::time_point now) {
  PerSource& of_source = sources_[static_cast<std::size_t>(source)];
  const int pad = row * GRID_SIZE + col;
  // Feedback in the quiet time returns before any echo is counted off.
  if (now < of_source.pace[pad].ignored_until) return true;
  AwaitedEchoes& awaited = of_source.awaited[pad];
  if (awaited.count[lit] == 0) return false;
  if (now - awaited.told > ECHO_WINDOW) {
    awaited.count = {};  // nobody echoes them: the source's states are its own
    return false;
  }
  --awaited.count[lit];  // maybe overtaken by a newer state on its way
  return true;
}

void FeedbackEchoes::changed(FeedbackSource source, int row, int col, Clock::time_point now) {
  Pace& pace = sources_[static_cast<std::size_t>(source)].pace[row * GRID_SIZE + col];
  if (now - pace.since > LOOP_WINDOW) {
    pace.since = now;
    pace.changes = 0;
  }
  // Changes 1 to 100 in a window pass; the 101st, already made, starts the quiet time.
  if (++pace.changes <= LOOP_CHANGES) return;
  pace.ignored_until = now + LOOP_WINDOW;
  pace.changes = 0;
  pace.unreported = true;
}

std::vector<BrokenLoop> FeedbackEchoes::take_broken_loops() {
  std::vector<BrokenLoop> broken;
  // Reading clears the flag, so a pad whose loop broke twice between calls is listed once.
  for (std::size_t source = 0; source < sources_.size(); ++source)
    for (int pad = 0; pad < PAD_COUNT; ++pad)
      if (std::exchange(sources_[source].pace[pad].unreported, false))
        broken.push_back({pad / GRID_SIZE, pad % GRID_SIZE, static_cast<FeedbackSource>(source)});
  return broken;
}

std::string broken_loop_line(const BrokenLoop& loop) {
  return "feedback: pad " + std::to_string(loop.row) + "," + std::to_string(loop.col) +
         " turned over " + std::to_string(LOOP_CHANGES) +
         " times in a second, a loop through another program: its " +
         (loop.source == FeedbackSource::Midi ? "MIDI" : "OSC") +
         " feedback is ignored for a second";
}

}  // namespace gridlume
