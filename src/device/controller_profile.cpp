// The models Gridlume knows, and what they have in common.
#include "device/controller_profile.h"

#include <algorithm>

#include "device/midi_service.h"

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
  // Reached only by a value outside the enumerators, which is named like Session.
  return "Session";
}

std::span<const ControllerProfile* const> controller_profiles() {
  // The order decides which model gets a port that several would match, since the lookup stops at
  // the first match.
  static const ControllerProfile* const profiles[] = {
      &launchpad_mini_mk3_profile(), &launchpad_x_profile(), &apc_mini_mk2_profile()};
  return profiles;
}

const ControllerProfile* profile_for_port(std::string_view port_name) {
  for (const ControllerProfile* profile : controller_profiles())
    if (profile->matches_port(port_name)) return profile;
  return nullptr;
}

namespace {
// Without a ':' `find` gives npos and the whole id is the device part. The view points into
// `port`, which must outlive it.
std::string_view device_part(const MidiPortInfo& port) {
  return std::string_view(port.id).substr(0, port.id.find(':'));
}
}  // namespace

// Makes two tests on each port, first by its own name, then by its place among the ports of the
// same device. Kept ports stay in their listed order.
std::vector<MidiPortInfo> without_daw_interfaces(const std::vector<MidiPortInfo>& ports) {
  const auto with_daw_interface = [&](const auto& names) {
    return std::any_of(controller_profiles().begin(), controller_profiles().end(),
                       [&](const ControllerProfile* profile) {
                         return profile->has_daw_interface() && names(*profile);
                       });
  };
  std::vector<MidiPortInfo> kept;
  for (std::size_t at = 0; at < ports.size(); ++at) {
    const MidiPortInfo& port = ports[at];
    if (with_daw_interface([&](const ControllerProfile& profile) {
          return profile.names_daw_interface(port.name);
        }))
      continue;
    const auto same_device = [&](const MidiPortInfo& other) {
      return device_part(other) == device_part(port);
    };
    // With ids "24:0" and "24:1", only "24:0" qualifies. Earlier ports are looked up in `ports`,
    // not in `kept`: a first interface already dropped by name still counts, so the second is not
    // dropped as well.
    const bool first_of_several =
        port.id.find(':') != std::string::npos &&
        std::none_of(ports.begin(), ports.begin() + static_cast<std::ptrdiff_t>(at), same_device) &&
        std::count_if(ports.begin(), ports.end(), same_device) > 1;
    if (first_of_several && with_daw_interface([&](const ControllerProfile& profile) {
          // Any interface of the device may carry the model's name, not just the one being judged.
          return std::any_of(ports.begin(), ports.end(), [&](const MidiPortInfo& other) {
            return same_device(other) && profile.names_model(other.name);
          });
        }))
      continue;
    kept.push_back(port);
  }
  return kept;
}

}  // namespace gridlume
