// The MIDI port service on a JACK server, through libjack itself (Linux).
#pragma once

#include <memory>

#include "device/midi_service.h"

namespace gridlume {

std::unique_ptr<MidiService> make_jack_midi_service();

}  // namespace gridlume
