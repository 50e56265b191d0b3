// Which MIDI system the platform uses; one implementation per platform
// (midi_service_linux.cpp, midi_service_windows.cpp).
#pragma once

#include <rtmidi/RtMidi.h>

namespace gridlume {

// The RtMidi API for the next listing or connection.
RtMidi::Api choose_rtmidi_api();

// Silences what the platform's MIDI libraries print by themselves; called once.
void quiet_midi_libraries();

}  // namespace gridlume
