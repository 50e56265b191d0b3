/*
 * Holds the two status lines and the repaint handle, each under its own mutex, and announces a
 * changed line only after that line's lock is released. Readers compare counts instead of queueing
 * events, so several announcements between two takes come out as one.
 */
#include "state/notices.h"

#include <utility>

namespace gridlume {

void Notices::set_repaint_handle(std::shared_ptr<RepaintHandle> handle) {
  {
    MutexLock lock(repaint_mutex_);
    repaint_handle_.swap(handle);
  }
  handle.reset();  // the old handle, outside the lock
}

void Notices::request_repaint() {
  MutexLock lock(repaint_mutex_);
  if (repaint_handle_) repaint_handle_->request_repaint();
}

void Notices::request_redraw() {
  MutexLock lock(repaint_mutex_);
  if (repaint_handle_) repaint_handle_->request_redraw();
}

std::string Notices::waiting_reason() const {
  MutexLock lock(waiting_reason_mutex_);
  return waiting_reason_;
}

void Notices::set_waiting_reason(std::string reason) {
  {
    MutexLock lock(waiting_reason_mutex_);
    // The same reason again announces nothing, so a caller may repeat it freely.
    if (waiting_reason_ == reason) return;
    waiting_reason_.swap(reason);
  }
  announce(Notice::Connection);
}

void Notices::report_action_failure(std::string line) {
  {
    MutexLock lock(action_failure_mutex_);
    action_failure_ = std::move(line);
  }
  announce(Notice::ActionFailed);
}

std::string Notices::last_action_failure() const {
  MutexLock lock(action_failure_mutex_);
  return action_failure_;
}

NoticeReader::NoticeReader(const Notices& notices) {
  for (std::size_t kind = 0; kind < NOTICE_KINDS; ++kind)
    seen_[kind] = notices.announced(static_cast<Notice>(kind));
}

bool NoticeReader::take(const Notices& notices, Notice notice) {
  const std::uint64_t count = notices.announced(notice);
  // The count is remembered whatever the answer: if it went from 2 to 5 since the last take, this
  // take is true once and the next is false.
  return std::exchange(seen_[static_cast<std::size_t>(notice)], count) != count;
}

}  // namespace gridlume
