// The MIDI port service on Windows: WinMM, through RtMidi.
#pragma once

#include <string>
#include <string_view>

#include "device/midi_service.h"

namespace gridlume {

// The identifier of a port WinMM lists as `name`. Its names end in the port's position
// ("APC mini mk2 1"), which moves when another device comes or goes: it is left out.
std::string rtmidi_port_id(std::string_view name);

}  // namespace gridlume
