// The models Gridlume knows, and what they have in common.
#include "device/controller_profile.h"

namespace gridlume {

const char* device_mode_name(DeviceMode mode) {
  switch (mode) {
    case DeviceMode::Session:
      return "Session";
    case DeviceMode::Note:
      return "Note";
    case DeviceMode::Drum:
      return "Drum";
  }
  // A value outside the enumerators reads as Session.
  return "Session";
}

std::span<const ControllerProfile* const> controller_profiles() {
  // Static, so the returned span stays valid after the call.
  static const ControllerProfile* const profiles[] = {
      &apc_mini_mk2_profile(), &launchpad_mini_mk3_profile(), &launchpad_x_profile()};
  return profiles;
}

// The first profile that accepts the name wins, so the order of controller_profiles matters if two
// would accept the same name. Null means no known model.
const ControllerProfile* profile_for_port(std::string_view port_name) {
  for (const ControllerProfile* profile : controller_profiles())
    if (profile->matches_port(port_name)) return profile;
  return nullptr;
}

}  // namespace gridlume
