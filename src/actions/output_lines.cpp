/*
 * Cuts a program's output into lines and limits how many are passed on in a second. take gathers
 * chunks in partial_ and hands lines to emit_line, which counts those over the limit in dropped_;
 * finish sends the unended rest. DroppedOutputReport sums drop counts under its own lock and tells
 * them at most once a second.
 */
#include "actions/output_lines.h"

#include <algorithm>
#include <utility>

namespace gridlume {

namespace {
constexpr std::chrono::seconds BUDGET_PERIOD{1};
}  // namespace

void OutputLines::start_second_if_due(OutputClock::time_point now) {
  if (now - second_began_ < BUDGET_PERIOD) return;
  second_began_ = now;
  read_this_second_ = 0;
  lines_this_second_ = 0;
}

bool OutputLines::read_budget_spent(OutputClock::time_point now) {
  start_second_if_due(now);
  return read_this_second_ >= READ_PER_SECOND;
}

void OutputLines::emit_line(std::string line, const LogSink& emit) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (lines_this_second_ >= LINES_PER_SECOND) {
    ++dropped_;
    return;
  }
  ++lines_this_second_;
  emit(line);
}

void OutputLines::take(std::string_view data, OutputClock::time_point now, const LogSink& emit) {
  start_second_if_due(now);
  read_this_second_ += data.size();
  partial_.append(data);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = partial_.find('\n', start);
    // Without a newline, end is npos and the length runs to the end of the data: "ab\ncd" gives
    // "ab", and "cd" stays for the next chunk.
    const std::size_t length = std::min(end, partial_.size()) - start;
    if (length >= MAX_OUTPUT_LINE) {
      emit_line(partial_.substr(start, MAX_OUTPUT_LINE), emit);
      start += MAX_OUTPUT_LINE;
    } else if (end != std::string::npos) {
      emit_line(partial_.substr(start, length), emit);
      start = end + 1;
    } else {
      break;
    }
  }
  partial_.erase(0, start);
}

void OutputLines::finish(const LogSink& emit) {
  // No time is passed in, so this line counts against the second already open.
  if (!partial_.empty()) emit_line(std::exchange(partial_, {}), emit);
}

void DroppedOutputReport::add(std::uint64_t dropped, OutputClock::time_point now,
                              const LogSink& emit) {
  std::uint64_t told = 0;
  {
    std::lock_guard lock(mutex_);
    // The first drop after a quiet while opens a second; what it drops is said at its end.
    if (dropped_ == 0 && dropped > 0 && now - told_ >= BUDGET_PERIOD) told_ = now;
    dropped_ += dropped;
    // Five drops after a quiet while and three more 0.4 s later stay unsaid; a call one second
    // after the first says 8, even if it adds none.
    if (dropped_ == 0 || now - told_ < BUDGET_PERIOD) return;
    told_ = now;
    told = std::exchange(dropped_, 0);
  }
  emit(std::to_string(told) + " lines of programs' output dropped: more than " +
       std::to_string(LINES_PER_SECOND) + " a second from one program");
}

}  // namespace gridlume
