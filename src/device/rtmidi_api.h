// Which RtMidi API the system service uses; one implementation per platform
// (rtmidi_api_linux.cpp, rtmidi_api_windows.cpp).
#pragma once

#include <memory>

#include <rtmidi/RtMidi.h>

namespace gridlume {

// The API to use for the next listing or connection.
RtMidi::Api choose_rtmidi_api();

// Silences what the platform's MIDI libraries print by themselves; called once.
void quiet_midi_libraries();

// Tells whether the MIDI service a connection was opened on has gone away since. Closing a
// JACK connection after its server died crashes inside libjack, so such connections are
// abandoned instead of closed.
class ServiceLifeline {
 public:
  virtual ~ServiceLifeline() = default;
  virtual bool service_gone() const = 0;
};
std::unique_ptr<ServiceLifeline> watch_service_lifetime(RtMidi::Api api);

}  // namespace gridlume
