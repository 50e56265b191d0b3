// Gridlume's entry: builds the shared state from the stored presets, starts the connection
// watcher, and runs the window until it closes.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/editor_app.h"
#include "app/style.h"
#include "base/log.h"
#include "gui/gui_toolkit.h"
#include "gui/png_image.h"
#include "shared/shared_state.h"
#include "shared/watcher.h"
#include "tray/tray_controller.h"

extern const unsigned char gridlume_icon_png[];
extern const std::size_t gridlume_icon_png_size;

namespace gridlume {
namespace {

int run() {
  const std::shared_ptr<SharedState> state = SharedState::create();

  WindowOptions options{"Gridlume", "Gridlume", 900, 820, 720, 640, std::nullopt};
  if (auto icon = decode_png(gridlume_icon_png, gridlume_icon_png_size)) {
    options.icon = std::move(icon).value();
  } else {
    log_to_stderr("icon: " + icon.error());
  }

  const auto create_app = [&](CreationContext& creation) {
    // The device watcher starts once the window system has loaded its libraries: on Windows
    // (seen under Wine) its first MIDI query racing GLFW's start-up deadlocks the DLL loader.
    std::thread(run_watcher, state).detach();
    apply_dark_style();
    state->set_repaint_handle(creation.repaint_handle);
    auto show_requested = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<TrayController> tray = TrayController::create(state, show_requested);
    const std::uint64_t generation = state->generation.load();
    return std::make_unique<EditorApp>(state, show_requested, std::move(tray), generation,
                                       state->grid_snapshot(), creation.fonts);
  };
  Status ran = success();
  try {
    ran = run_native(options, create_app);
  } catch (const std::system_error& error) {
    log_to_stderr(std::string("failed to spawn thread: ") + error.what());
    return 1;
  }
  if (!ran) {
    log_to_stderr("Error: " + ran.error());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace gridlume

int main() {
  return gridlume::run();
}
