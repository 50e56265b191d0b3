// Menu choices become changes of the shared state and repaint requests; the window does the
// visible part on its next frame.
#include "shared/tray_events.h"

#include <cstdio>
#include <cstdlib>

#include "tray/tray_controller.h"

namespace gridlume {

void end_process_now() {
  std::fflush(nullptr);
  std::_Exit(0);
}

void run_tray_events(std::shared_ptr<std::atomic<bool>> show_requested,
                     std::shared_ptr<SharedState> state, MenuEventQueue& queue,
                     const std::function<void()>& quit) {
  const std::string_view prefix = PRESET_ID_PREFIX;
  while (const std::optional<std::string> id = queue.wait()) {
    if (*id == "show") {
      show_requested->store(true);
      state->request_repaint();
    } else if (*id == "quit") {
      quit();
    } else if (id->starts_with(prefix)) {
      apply_named_preset(*state, id->substr(prefix.size()));  // or deleted since the menu was built
    }
  }
}

}  // namespace gridlume
