// How other threads wake the window: the GUI toolkit hands one of these to the shared state.
#pragma once

namespace gridlume {

class RepaintHandle {
 public:
  virtual ~RepaintHandle() = default;
  // Asks the window to draw a frame soon; callable from any thread, also while it is hidden.
  virtual void request_repaint() = 0;
};

}  // namespace gridlume
