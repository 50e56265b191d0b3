/*
 * Forwards repaint and redraw requests to a replaceable handle under one lock, dropping them while
 * none is set.
 */
#include "state/notices.h"

namespace gridlume {

void Notices::set_repaint_handle(std::shared_ptr<RepaintHandle> handle) {
  {
    MutexLock lock(repaint_mutex_);
    // After the swap the parameter owns the old handle.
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

}  // namespace gridlume
