// Gridlume's entry point.
#include <cstdio>

#include "shared/shared_state.h"

int main() {
  const auto state = gridlume::SharedState::create();
  (void)state;
  std::fputs("Gridlume: the pad model and shared state are built; there is no window yet.\n",
             stderr);
  return 0;
}
