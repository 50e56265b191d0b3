// The floor of the hidden program's memory: a bare process holding one StatusNotifierItem on
// the session bus (the program's own tray layer, with a one-entry menu and no image). Prints
// "ready" once the icon is there and holds it until its standard input closes.
#include <cstdio>
#include <iostream>
#include <string>

#include "tray/tray_icon.h"

int main() {
  gridlume::MenuEventQueue events;
  const gridlume::TrayMenu menu = {{gridlume::TrayMenuEntry::Kind::Item, "Quit", "quit", true, {}}};
  auto icon = gridlume::TrayIcon::create("bare tray", menu, std::nullopt, events);
  if (!icon) {
    std::fprintf(stderr, "bare_tray: %s\n", icon.error().c_str());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
