// The tray icon of the program: its tooltip and menu follow the connection and the preset
// list; menu choices are carried out by the tray event thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/log.h"
#include "state/tray_access.h"
#include "tray/tray_icon.h"

namespace gridlume {

inline constexpr const char* PRESET_ID_PREFIX = "preset:";

// "Gridlume — APC Mini connected" or "… disconnected" (another model's name for another
// controller), then in brackets the controller's pad mode when it is not Session, or why it is
// disconnected, when known (ControllerStatus::detail).
std::string tray_tooltip(bool connected, const std::string& detail = {},
                         std::string_view model = apc_mini_mk2_profile().tray_name(),
                         std::uint64_t failed_actions = 0);
TrayMenu build_tray_menu(const TrayAccess& state);

// Until the queue closes: "show" announces Notice::ShowWindow, "quit" calls `quit`,
// "preset:NAME" applies that preset; anything else is ignored.
void run_tray_events(std::shared_ptr<TrayAccess> state, MenuEventQueue& queue,
                     const std::function<void()>& quit);

class TrayController {
 public:
  // None when no tray icon can be made (the reason is logged); then there is no tray thread.
  // `image` is the program's icon (the window's own), when it could be decoded. Menu choices
  // are carried out on the tray event thread, which the controller owns; "Quit" calls `quit`.
  static std::unique_ptr<TrayController> create(std::shared_ptr<TrayAccess> state,
                                                const std::optional<RgbaImage>& image,
                                                std::function<void()> quit,
                                                const LogSink& log = log_to_stderr);
  // Removes the icon, then ends the tray event thread once the choices made are carried out.
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // Rebuilds tooltip and menu when the connection or the saved presets changed, or the count of
  // actions that failed while the window was hidden (the tooltip says it); otherwise touches
  // nothing.
  void refresh(std::uint64_t failed_actions = 0);

 private:
  TrayController(std::unique_ptr<MenuEventQueue> events, std::unique_ptr<TrayIcon> icon,
                 std::shared_ptr<TrayAccess> state, NoticeReader seen, std::thread event_thread)
      : events_(std::move(events)),
        icon_(std::move(icon)),
        state_(std::move(state)),
        seen_(seen),
        event_thread_(std::move(event_thread)) {}

  std::unique_ptr<MenuEventQueue> events_;  // outlives the icon that fills it
  std::unique_ptr<TrayIcon> icon_;
  std::shared_ptr<TrayAccess> state_;
  NoticeReader seen_;
  std::uint64_t failed_actions_ = 0;
  std::thread event_thread_;
};

}  // namespace gridlume
