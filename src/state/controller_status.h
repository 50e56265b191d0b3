// How the controller is connected, as the window's header and the tray's tooltip tell it.
#pragma once

#include <string>

#include "device/controller_profile.h"

namespace gridlume {

struct ControllerStatus {
  bool connected = false;
  // The model connected now, or the last one (the APC mini mk2 before any).
  const ControllerProfile* model = &apc_mini_mk2_profile();
  // What is added to "connected" or "disconnected": the controller's pad mode when it is not
  // Session ("in Drum mode"), or why none is connected.
  std::string detail;
};

}  // namespace gridlume
