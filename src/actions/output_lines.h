// What the programs started by actions print, cut into lines and held to a budget, the same on
// every platform: a program may print as fast as it likes, and neither floods the log nor
// crowds out another. The platform layers read (at most READ_PER_SECOND bytes a second from
// each program: then it waits on its full pipe) and hand what they read here.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"

namespace gridlume {

// A line of a program's output is passed on at most this long; a longer one is cut.
constexpr std::size_t MAX_OUTPUT_LINE = 4096;
constexpr std::size_t READ_PER_SECOND = 64 * 1024;
constexpr int LINES_PER_SECOND = 100;

using OutputClock = std::chrono::steady_clock;

// One program's output. A line break ends a line (a carriage return before it is dropped);
// a line that grows to MAX_OUTPUT_LINE without one is passed on in pieces of that length;
// of each second's lines, LINES_PER_SECOND are passed on and the rest counted as dropped.
class OutputLines {
 public:
  // Takes what was read at `now`, passing complete lines to `emit`.
  void take(std::string_view data, OutputClock::time_point now, const LogSink& emit);
  // At the output's end: what is left without a line break, as a last line.
  void finish(const LogSink& emit);
  // Whether this second's bytes are read: reading waits for the next second.
  bool read_budget_spent(OutputClock::time_point now);
  // The lines dropped since the last call.
  std::uint64_t take_dropped() { return std::exchange(dropped_, 0); }

 private:
  void start_second_if_due(OutputClock::time_point now);
  void emit_line(std::string line, const LogSink& emit);

  std::string partial_;
  OutputClock::time_point second_began_{};
  std::size_t read_this_second_ = 0;
  int lines_this_second_ = 0;
  std::uint64_t dropped_ = 0;
};

// The dropped lines of all programs, said in one line a second after the first of them, and
// at most once a second.
class DroppedOutputReport {
 public:
  void add(std::uint64_t dropped, OutputClock::time_point now, const LogSink& emit);

 private:
  std::mutex mutex_;  // programs' threads on Windows, one thread on POSIX
  std::uint64_t dropped_ = 0;
  OutputClock::time_point told_{};
};

}  // namespace gridlume
