// Creating the tray icon and keeping it up to date.
#include "tray/tray_controller.h"

#include <thread>

#include "shared/tray_events.h"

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
    const std::optional<RgbaImage>& image, const LogSink& log) {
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
