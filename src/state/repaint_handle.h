// How other threads wake the window: the GUI toolkit hands one of these to the shared state.
#pragma once

namespace gridlume {

class RepaintHandle {
 public:
  virtual ~RepaintHandle() = default;
  // Asks the window to draw a frame soon; callable from any thread, also while it is hidden.
  virtual void request_repaint() = 0;
  // The same when only what the window shows changed (the pads): a hidden window need not
  // wake for it, and draws it when it is shown.
  virtual void request_redraw() { request_repaint(); }
};

}  // namespace gridlume
