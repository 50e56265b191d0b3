// The floor for press -> LED under Wine: a bare WinMM program that answers every Note On from
// "APC mini mk2" with a one-pad LED SysEx the size of Gridlume's, sent from winmm's callback.
#include <windows.h>
// after windows.h, which it needs
#include <mmsystem.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

HMIDIOUT output = nullptr;

// The port of that name, among `count` devices whose names `name_of` gives.
template <class NameOf>
UINT find_port(UINT count, NameOf&& name_of) {
  for (UINT index = 0; index < count; ++index)
    if (name_of(index) == L"APC mini mk2") return index;
  return count;
}

void CALLBACK answer(HMIDIIN, UINT message, DWORD_PTR, DWORD_PTR data, DWORD_PTR) {
  if (message != MIM_DATA || (data & 0xF0) != 0x90 || ((data >> 16) & 0x7F) == 0) return;
  const auto note = static_cast<char>((data >> 8) & 0x7F);
  std::array<char, 16> led = {'\xF0', 0x47, 0x7F, 0x4F, 0x24, 0x00, 0x08, note,
                              note,   0x01, 0x7F, 0x00, 0x00, 0x00, 0x00, '\xF7'};
  MIDIHDR header{};
  header.lpData = led.data();
  header.dwBufferLength = static_cast<DWORD>(led.size());
  midiOutPrepareHeader(output, &header, sizeof header);
  midiOutLongMsg(output, &header, sizeof header);
  midiOutUnprepareHeader(output, &header, sizeof header);
}

}  // namespace

int main() {
  const UINT out_index = find_port(midiOutGetNumDevs(), [](UINT index) {
    MIDIOUTCAPSW caps{};
    midiOutGetDevCapsW(index, &caps, sizeof caps);
    return std::wstring(caps.szPname);
  });
  const UINT in_index = find_port(midiInGetNumDevs(), [](UINT index) {
    MIDIINCAPSW caps{};
    midiInGetDevCapsW(index, &caps, sizeof caps);
    return std::wstring(caps.szPname);
  });
  HMIDIIN input = nullptr;
  if (midiOutOpen(&output, out_index, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR ||
      midiInOpen(&input, in_index, reinterpret_cast<DWORD_PTR>(&answer), 0, CALLBACK_FUNCTION) !=
          MMSYSERR_NOERROR ||
      midiInStart(input) != MMSYSERR_NOERROR) {
    std::fputs("bare_echo: the controller's ports cannot be opened\n", stderr);
    return 1;
  }
  Sleep(INFINITE);  // until the benchmark ends it
  return 0;
}
