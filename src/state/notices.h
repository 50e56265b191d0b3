// What the state announces to the window and the tray, the handle that wakes the window, and
// the two lines of status they show (why no controller is connected, the last action failed).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/thread_annotations.h"
#include "state/repaint_handle.h"

namespace gridlume {

// Each kind is a count that grows with every such change, after the change; a reader
// (NoticeReader) remembers the counts it has acted on and, woken by the repaint that every
// notice asks for, acts on what grew.
enum class Notice {
  Connection,     // the controller was connected or lost
  PresetList,     // the list of presets changed (it keeps a change even when the file failed)
  PresetsSaved,   // a change of the list reached the preset file (the tray's menu shows these)
  ActivePreset,   // the active preset's name changed
  PresetApplied,  // a preset was applied from outside the window: the window says so
  ShowWindow,     // the window was asked to come to the front (tray, a later start)
  ActionFailed,   // a pad's action failed: the window's status line says why
};
constexpr std::size_t NOTICE_KINDS = 7;

class Notices {
 public:
  // Counts the notice, then asks for a repaint.
  void announce(Notice notice) EXCLUDES(repaint_mutex_) {
    counts_[static_cast<std::size_t>(notice)].fetch_add(1);
    request_repaint();
  }
  std::uint64_t announced(Notice notice) const {
    return counts_[static_cast<std::size_t>(notice)].load();
  }

  void set_repaint_handle(std::shared_ptr<RepaintHandle> handle) EXCLUDES(repaint_mutex_);
  void request_repaint() EXCLUDES(repaint_mutex_);
  void request_redraw() EXCLUDES(repaint_mutex_);

  // While no controller is connected, why, as the window and the tray tell it ("no MIDI
  // service: …"); empty when not known. A change is announced as Notice::Connection.
  std::string waiting_reason() const EXCLUDES(waiting_reason_mutex_);
  void set_waiting_reason(std::string reason) EXCLUDES(waiting_reason_mutex_);
  // A pad's action failed: `line` says so, for the window's status line
  // (Notice::ActionFailed).
  void report_action_failure(std::string line) EXCLUDES(action_failure_mutex_);
  std::string last_action_failure() const EXCLUDES(action_failure_mutex_);

 private:
  std::array<std::atomic<std::uint64_t>, NOTICE_KINDS> counts_{};
  Mutex repaint_mutex_;
  std::shared_ptr<RepaintHandle> repaint_handle_ GUARDED_BY(repaint_mutex_);
  mutable Mutex waiting_reason_mutex_;
  std::string waiting_reason_ GUARDED_BY(waiting_reason_mutex_);
  mutable Mutex action_failure_mutex_;
  std::string action_failure_ GUARDED_BY(action_failure_mutex_);
};

// The notices one reader has acted on.
class NoticeReader {
 public:
  // Has seen nothing: everything announced so far is new to it.
  NoticeReader() = default;
  // Has seen everything announced so far.
  explicit NoticeReader(const Notices& notices);
  // True when `notice` was announced since this reader last took it (or was made).
  bool take(const Notices& notices, Notice notice);
  // Takes `notice` as not seen yet: the next take is true if it was ever announced.
  void forget(Notice notice) { seen_[static_cast<std::size_t>(notice)] = 0; }

 private:
  std::array<std::uint64_t, NOTICE_KINDS> seen_{};
};

}  // namespace gridlume
