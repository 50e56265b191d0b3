// Windows: the Windows Multimedia MIDI API, through RtMidi.
#include "device/midi_service_rtmidi.h"
#include "device/rtmidi_api.h"

namespace gridlume {

RtMidi::Api choose_rtmidi_api() {
  return RtMidi::WINDOWS_MM;
}

void quiet_midi_libraries() {}

const char* midi_service_advice() {
  return "Windows lists no MIDI devices";
}

std::unique_ptr<MidiService> make_system_midi_service() {
  return make_rtmidi_service(RtMidi::WINDOWS_MM);
}

}  // namespace gridlume
