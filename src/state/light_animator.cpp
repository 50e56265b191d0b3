/*
 * Runs one thread that sends a frame of the moving lights, then sleeps until the time that frame
 * returned or a poke.
 */
#include "state/light_animator.h"

namespace gridlume {

LightAnimator::LightAnimator(PadEngine& engine) : engine_(engine), thread_([this] { run(); }) {}

LightAnimator::~LightAnimator() {
  // Set before the wake, so the woken loop sees it and the join can return.
  stopping_.store(true);
  engine_.lights().wake();
  thread_.join();
}

void LightAnimator::run() {
  while (!stopping_.load()) {
    const std::optional<SteadyTime> next =
        engine_.lights().send_frame(std::chrono::steady_clock::now());
    engine_.lights().wait_for_change(next);
  }
}

}  // namespace gridlume
