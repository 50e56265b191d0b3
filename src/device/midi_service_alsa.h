// The MIDI port service on the ALSA sequencer, through alsa-lib itself (Linux).
#pragma once

#include <memory>

#include "device/midi_service.h"

namespace gridlume {

std::unique_ptr<MidiService> make_alsa_midi_service();

// Whether the ALSA sequencer can be opened now (else the system's service is JACK).
bool alsa_sequencer_available();

}  // namespace gridlume
