// Which RtMidi API the platform's service uses (Windows: WinMM).
#pragma once

#include <rtmidi/RtMidi.h>

namespace gridlume {

// The RtMidi API for the next listing or connection.
RtMidi::Api choose_rtmidi_api();

}  // namespace gridlume
