// What every integration test stands on. The services are private to the test program: a JACK
// server (with_jack.sh) or the test ALSA sequencer (alsa_seq/with_alsa_seq.sh), an X display
// (with_xvfb.sh) and a D-Bus session (dbus-run-session), started by the wrappers ctest runs it
// through. Here: a fresh data folder with the test's presets, the program started and ended,
// gridlume-sim, and the helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_data_home.h"

namespace gridlume::testing {

// Gone, or a zombie that its parent has not reaped yet.
bool process_ended(int pid);
// Every thread of `pid` has stopped. kill() only starts a stop: until a thread of the process
// takes the signal (the window thread runs at a lower priority), the others go on.
bool process_stopped(int pid);
// A process's output, for a failure's message.
std::string printed(const ChildProcess& process);
// Whether gridlume-sim's pad (0, 0) shows `wanted` (RRGGBB), soon.
bool first_pad_shows(ChildProcess& sim, const std::string& wanted);
// The id of the program's window once it is shown, waited for up to `timeout`; empty when
// none is.
std::string shown_window(std::chrono::milliseconds timeout = std::chrono::seconds(20));

class IntegrationTest : public ::testing::Test {
 protected:
  // The presets file (`presets` is its JSON) and the last preset applied, in the data folder.
  void write_presets(const std::string& presets, const std::string& last_preset);
  std::filesystem::path data_folder() const { return data_home_.folder(); }
  // A fresh folder of the test's own (the data home, around the data folder), removed after.
  std::filesystem::path work_folder() const { return data_home_.base(); }
  std::string last_preset() const { return read_bytes(data_folder() / "last_preset.txt"); }

  // The program with `arguments`, under `environment` ("NAME=value", through env).
  std::unique_ptr<ChildProcess> start_program(std::vector<std::string> arguments = {},
                                              std::vector<std::string> environment = {});
  // gridlume-sim with `options`, once it has opened its ports.
  std::unique_ptr<ChildProcess> start_sim(std::vector<std::string> options = {});

  std::string program = from_environment("GRIDLUME_BIN");  // a test may run a copy

 private:
  TempDataHome data_home_;
};

}  // namespace gridlume::testing
