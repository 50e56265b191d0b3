// The MIDI port service on RtMidi: the ALSA sequencer on Linux, WinMM on Windows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <rtmidi/RtMidi.h>

#include "device/midi_service.h"

namespace gridlume {

std::unique_ptr<MidiService> make_rtmidi_service(RtMidi::Api api);

// The identifier of a port RtMidi lists as `name`. WinMM names end in the port's position
// ("APC mini mk2 1"), which moves when another device comes or goes: it is left out.
std::string rtmidi_port_id(RtMidi::Api api, std::string_view name);

}  // namespace gridlume
