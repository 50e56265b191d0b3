// Gridlume's entry point.
#include <cstdio>

#include "shared/shared_state.h"
#include "shared/watcher.h"

int main() {
  std::fputs(
      "Gridlume: there is no window yet. The controller link runs: plug in an APC mini mk2 (or "
      "start gridlume-sim) and its pads answer. Press Ctrl+C to stop.\n",
      stderr);
  gridlume::run_watcher(gridlume::SharedState::create());
}
