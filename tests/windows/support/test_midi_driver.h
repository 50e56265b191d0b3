// Puts the test MIDI driver (midi_driver/test_midi_driver.c, at $TEST_MIDI_DRIVER) in place
// of Wine's sound drivers in this Wine prefix: into the system folder, and alone in the audio
// driver list that Wine's winmm takes its MIDI driver from. Programs started afterwards get
// its ports.
#pragma once

#include <string>

namespace gridlume::testing {

// Empty when done, else what failed.
std::string install_test_midi_driver();

}  // namespace gridlume::testing
