// The system-tray facility: an icon with a tooltip, an image and a context menu whose choices
// go to a queue. One implementation per platform (tray_icon_linux.cpp: StatusNotifierItem +
// dbusmenu over D-Bus; tray_icon_windows.cpp: the notification area).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/blocking_queue.h"
#include "base/image.h"
#include "base/result.h"

namespace gridlume {

struct TrayMenuEntry {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string text;
  std::string id;  // reported in menu events; empty for entries that report nothing useful
  bool enabled = true;
  std::vector<TrayMenuEntry> children;  // for submenus

  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};
using TrayMenu = std::vector<TrayMenuEntry>;

// Menu choices' ids, in the order they were made.
using MenuEventQueue = BlockingQueue<std::string>;

// An icon in the tray; destroying it removes it.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  virtual Status set_menu(const TrayMenu& menu) = 0;

  // Menu choices go to `events`, which must outlive the icon.
  static Result<std::unique_ptr<TrayIcon>> create(const std::string& tooltip, const TrayMenu& menu,
                                                  const std::optional<RgbaImage>& image,
                                                  MenuEventQueue& events);
};

}  // namespace gridlume
