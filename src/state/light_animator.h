// The thread that moves the lights on the controller: it sends each step of the moving pads
// as it falls due and sleeps until the next one, or, while nothing moves, until a change, so
// that a still grid sends nothing and wakes nobody. Its frames take the engine lock like any
// other change, for one send of the pads that changed.
#pragma once

#include <atomic>
#include <thread>

#include "state/pad_engine.h"

namespace gridlume {

class LightAnimator {
 public:
  explicit LightAnimator(PadEngine& engine);
  ~LightAnimator();
  LightAnimator(const LightAnimator&) = delete;
  LightAnimator& operator=(const LightAnimator&) = delete;

 private:
  void run();

  PadEngine& engine_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace gridlume
