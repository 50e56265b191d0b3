// Creating the tray icon and keeping it up to date.
#include "tray/tray_controller.h"

#include <thread>

#include "gui/png_image.h"
#include "shared/tray_events.h"

extern const unsigned char gridlume_icon_png[];
extern const std::size_t gridlume_icon_png_size;

namespace gridlume {

std::string tray_tooltip(bool connected) {
  return connected ? "Gridlume — APC Mini connected" : "Gridlume — APC Mini disconnected";
}

TrayMenu build_tray_menu(const SharedState& state) {
  using Kind = TrayMenuEntry::Kind;
  TrayMenu menu;
  menu.push_back(
      {Kind::Item, state.connected.load() ? "● Connected" : "○ Disconnected", "", false, {}});
  menu.push_back({Kind::Separator, "", "", true, {}});
  menu.push_back({Kind::Item, "Show Window", "show", true, {}});
  const std::vector<Preset> presets = state.preset_list();
  if (!presets.empty()) {
    menu.push_back({Kind::Separator, "", "", true, {}});
    TrayMenuEntry submenu{Kind::Submenu, "Presets", "", true, {}};
    for (const Preset& preset : presets)
      submenu.children.push_back(
          {Kind::Item, preset.name, PRESET_ID_PREFIX + preset.name, true, {}});
    menu.push_back(std::move(submenu));
  }
  menu.push_back({Kind::Separator, "", "", true, {}});
  menu.push_back({Kind::Item, "Quit", "quit", true, {}});
  return menu;
}

std::unique_ptr<TrayController> TrayController::create(
    std::shared_ptr<SharedState> state, std::shared_ptr<std::atomic<bool>> show_requested,
    const LogSink& log) {
  std::optional<RgbaImage> image;
  if (auto decoded = decode_png(gridlume_icon_png, gridlume_icon_png_size)) {
    image = std::move(decoded).value();
  } else {
    log("tray: icon: " + decoded.error());
  }
  auto icon =
      TrayIcon::create(tray_tooltip(state->connected.load()), build_tray_menu(*state), image);
  if (!icon) {
    log("tray: failed to create icon: " + icon.error());
    return nullptr;
  }
  std::thread(run_tray_events, show_requested, state, std::ref(MenuEventQueue::instance()),
              end_process_now)
      .detach();
  return std::unique_ptr<TrayController>(
      new TrayController(std::move(icon).value(), std::move(state)));
}

void TrayController::refresh() {
  if (!state_->tray_dirty.exchange(false)) return;
  (void)icon_->set_tooltip(tray_tooltip(state_->connected.load()));
  (void)icon_->set_menu(build_tray_menu(*state_));
}

}  // namespace gridlume
