// The system-tray facility: an icon with a tooltip, an image and a context menu, and the
// process-wide queue of menu events. One implementation per platform (tray_icon_linux.cpp:
// StatusNotifierItem + dbusmenu over D-Bus).
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// Menu choices, in the order they were made; any thread may wait on it.
class MenuEventQueue {
 public:
  void push(std::string id);
  // The next chosen entry's id, or none once the queue is closed.
  std::optional<std::string> wait();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> ids_;
  bool closed_ = false;
};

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
