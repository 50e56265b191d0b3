// Creating the tray icon and keeping it up to date.
#include "tray/tray_controller.h"

#include <thread>
#include <utility>

namespace gridlume {

// Builds the tray's tooltip and menu from the shared state and keeps them current, while a second
// thread carries out menu choices. A chosen entry's id travels from the icon through the queue to
// run_tray_events, which turns it into a notice, a quit or a preset change. refresh rebuilds
// tooltip and menu together when a notice or the failure count has moved.
std::string tray_tooltip(bool connected, const std::string& detail, std::string_view model,
                         std::uint64_t failed_actions) {
  // With tray name "APC Mini", connected, no detail and 2 failures, this gives "Gridlume — APC
  // Mini connected — 2 actions failed".
  std::string tooltip =
      "Gridlume — " + std::string(model) + (connected ? " connected" : " disconnected");
  if (!detail.empty()) tooltip.append(" (").append(detail).append(")");
  if (failed_actions > 0)
    tooltip.append(" — ")
        .append(std::to_string(failed_actions))
        .append(failed_actions == 1 ? " action failed" : " actions failed");
  return tooltip;
}

namespace {

std::string tooltip_of(const ControllerStatus& controller, std::uint64_t failed_actions = 0) {
  return tray_tooltip(controller.connected, controller.detail, controller.model->tray_name(),
                      failed_actions);
}

}  // namespace

TrayMenu build_tray_menu(const TrayAccess& state) {
  using Kind = TrayMenuEntry::Kind;
  TrayMenu menu;
  // A status line only: disabled and without an id.
  menu.push_back({Kind::Item,
                  state.controller_status().connected ? "● Connected" : "○ Disconnected",
                  "",
                  false,
                  {}});
  menu.push_back({Kind::Separator, "", "", true, {}});
  menu.push_back({Kind::Item, "Show Window", "show", true, {}});
  const std::vector<Preset> presets = state.presets().list();
  if (!presets.empty()) {
    menu.push_back({Kind::Separator, "", "", true, {}});
    TrayMenuEntry submenu{Kind::Submenu, "Presets", "", true, {}};
    // The prefix keeps names apart from the fixed ids: a preset called "quit" gets "preset:quit"
    // and cannot end the program.
    for (const Preset& preset : presets)
      submenu.children.push_back(
          {Kind::Item, preset.name, PRESET_ID_PREFIX + preset.name, true, {}});
    menu.push_back(std::move(submenu));
  }
  menu.push_back({Kind::Separator, "", "", true, {}});
  menu.push_back({Kind::Item, "Quit", "quit", true, {}});
  return menu;
}

// Menu choices become changes of the shared state and repaint requests; the window does the
// visible part on its next frame.
void run_tray_events(std::shared_ptr<TrayAccess> state, MenuEventQueue& queue,
                     const std::function<void()>& quit) {
  const std::string_view prefix = PRESET_ID_PREFIX;
  // wait returns nothing only once the queue is closed and empty, so choices queued before the
  // close still run.
  while (const std::optional<std::string> id = queue.wait()) {
    if (*id == "show") {
      state->announce(Notice::ShowWindow);
    } else if (*id == "quit") {
      quit();
    } else if (id->starts_with(prefix)) {
      state->apply_preset(id->substr(prefix.size()));  // or deleted since the menu was built
    }
  }
}

std::unique_ptr<TrayController> TrayController::create(std::shared_ptr<TrayAccess> state,
                                                       const std::optional<RgbaImage>& image,
                                                       std::function<void()> quit,
                                                       const LogSink& log) {
  // On the heap so that its address stays the same when ownership moves to the controller: the
  // icon and the event thread both hold references to it.
  auto events = std::make_unique<MenuEventQueue>();
  // Before the tooltip and menu are built: a change while they are is refreshed later.
  const NoticeReader seen(state->notices());
  auto icon = TrayIcon::create(tooltip_of(state->controller_status()), build_tray_menu(*state),
                               image, *events);
  if (!icon) {
    log("tray: failed to create icon: " + icon.error());
    return nullptr;
  }
  std::thread event_thread(
      [state, &queue = *events, quit = std::move(quit)] { run_tray_events(state, queue, quit); });
  return std::unique_ptr<TrayController>(new TrayController(
      std::move(events), std::move(icon).value(), std::move(state), seen, std::move(event_thread)));
}

TrayController::~TrayController() {
  // The icon goes first because it pushes into the queue. Closing then wakes the waiting thread;
  // without it join would not return. quit runs on that thread, so it must not destroy this
  // controller there.
  icon_.reset();
  events_->close();
  event_thread_.join();
}

void TrayController::refresh(std::uint64_t failed_actions) {
  // All three are evaluated before the test, because a short-circuit would leave a later change
  // untaken and cause a second rebuild on the next call.
  const bool connection = seen_.take(state_->notices(), Notice::Connection);
  const bool presets = seen_.take(state_->notices(), Notice::PresetsSaved);
  // exchange stores the new count and yields the old one: 2 then 3 is a change, 3 again is not,
  // and a drop to 0 is one too, which removes the text.
  const bool failures = std::exchange(failed_actions_, failed_actions) != failed_actions;
  if (!connection && !presets && !failures) return;
  (void)icon_->set_tooltip(tooltip_of(state_->controller_status(), failed_actions));
  (void)icon_->set_menu(build_tray_menu(*state_));
}

}  // namespace gridlume
