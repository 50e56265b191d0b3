// The tray icon of the program: its tooltip and menu follow the connection and the preset
// list; menu choices are carried out by the tray event thread.
#pragma once

#include <atomic>
#include <memory>

#include "shared/shared_state.h"
#include "tray/tray_icon.h"

namespace gridlume {

inline constexpr const char* PRESET_ID_PREFIX = "preset:";

// "Gridlume — APC Mini connected" or "… disconnected".
std::string tray_tooltip(bool connected);
TrayMenu build_tray_menu(const SharedState& state);

class TrayController {
 public:
  // None when no tray icon can be made (the reason is logged); then there is no tray thread.
  // `image` is the program's icon (the window's own), when it could be decoded.
  static std::unique_ptr<TrayController> create(std::shared_ptr<SharedState> state,
                                                std::shared_ptr<std::atomic<bool>> show_requested,
                                                const std::optional<RgbaImage>& image,
                                                const LogSink& log = log_to_stderr);
  // Rebuilds tooltip and menu when the tray was marked dirty; otherwise touches nothing.
  void refresh();

 private:
  TrayController(std::unique_ptr<TrayIcon> icon, std::shared_ptr<SharedState> state)
      : icon_(std::move(icon)), state_(std::move(state)) {}

  std::unique_ptr<TrayIcon> icon_;
  std::shared_ptr<SharedState> state_;
};

}  // namespace gridlume
