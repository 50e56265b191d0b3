// The real program in a real window on Xvfb (run through with_xvfb.sh): it opens, answers a
// click and Delete, closes on a window-manager close request, and fails cleanly without a
// display. A screenshot is kept in the build folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"

namespace gridlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Runs a command to its end; returns its exit status and output.
std::pair<int, std::string> run(std::vector<std::string> command,
                                std::chrono::milliseconds timeout = 15s) {
  ChildProcess child(std::move(command));
  const int status = child.finish(timeout);
  std::string output;
  for (const auto& line : child.lines()) output += line.text + "\n";
  return {status, output};
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The centre of pad (0, 0) at the default size: 20-point margin, 102 x 51 pads, under the
// header and the central area's margin.
constexpr int PAD_X = 71, PAD_Y = 80;

class WindowIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(from_environment("DISPLAY").empty()) << "run through with_xvfb.sh";
    data_home =
        std::filesystem::temp_directory_path() / ("gridlume-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data_home / "Gridlume");
    std::ofstream(data_home / "Gridlume" / "presets.json")
        << R"([{"name":"Demo","grid":[[[255,0,0]]]}])";
    std::ofstream(data_home / "Gridlume" / "last_preset.txt") << "Demo";
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
  }
  void TearDown() override { std::filesystem::remove_all(data_home); }

  std::string probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), from_environment("X11_PROBE"));
    return trimmed(run(arguments).second);
  }

  std::filesystem::path data_home;
  const std::string program = from_environment("GRIDLUME_BIN");
};

TEST_F(WindowIntegrationTest, OpensAnswersAClickAndDeleteAndClosesWithStatusZero) {
  ChildProcess gridlume({program});
  const auto [found, window_id] =
      run({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Gridlume$"}, 20s);
  ASSERT_EQ(found, 0) << window_id;
  const std::string window = trimmed(window_id);
  EXPECT_NE(run({"/usr/bin/xdotool", "getwindowgeometry", window}).second.find("Geometry: 900x820"),
            std::string::npos);

  // The restored preset's red pad, once the first frame is on screen.
  ASSERT_EQ(run({from_environment("X11_PROBE"), "wait-pixel", window, std::to_string(PAD_X),
                 std::to_string(PAD_Y), "FF0000", "10"})
                .first,
            0);
  const std::string screenshot = from_environment("ARTIFACT_DIR") + "/window.png";
  run({"/usr/bin/import", "-window", window, screenshot});

  run({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(PAD_X),
       std::to_string(PAD_Y), "mousedown", "1", "sleep", "0.2", "mouseup", "1"});
  run({"/usr/bin/xdotool", "key", "--window", window, "--delay", "40", "Delete"});
  EXPECT_EQ(run({from_environment("X11_PROBE"), "wait-pixel", window, std::to_string(PAD_X),
                 std::to_string(PAD_Y), "000000", "5"})
                .first,
            0)
      << "the clicked pad is cleared; now "
      << probe({"pixel", window, std::to_string(PAD_X), std::to_string(PAD_Y)});

  probe({"close", window});
  EXPECT_EQ(gridlume.finish(10s), 0);
}

TEST_F(WindowIntegrationTest, WithoutADisplayItSaysWhyAndExitsWithStatusOne) {
  const auto [status, output] =
      run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output.rfind("Error: ", 0), 0u) << output;
}

}  // namespace
}  // namespace gridlume
