// Windows: the Windows Multimedia MIDI API.
#include "device/rtmidi_api.h"

namespace gridlume {

RtMidi::Api choose_rtmidi_api() {
  return RtMidi::WINDOWS_MM;
}

void quiet_midi_libraries() {}

namespace {
// WinMM is part of the system: it never goes away under a connection.
class SystemService : public ServiceLifeline {
 public:
  bool service_gone() const override { return false; }
};
}  // namespace

std::unique_ptr<ServiceLifeline> watch_service_lifetime(RtMidi::Api) {
  return std::make_unique<SystemService>();
}

}  // namespace gridlume
