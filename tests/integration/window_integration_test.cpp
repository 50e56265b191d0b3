// The real program in a real window on Xvfb and a private JACK server with gridlume-sim (run
// through with_jack.sh and with_xvfb.sh): it opens, answers clicks and keys, paints the
// simulated controller, saves presets, closes on a window-manager close request, and fails
// cleanly without a display. Screenshots are kept in the build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/busy_traffic.h"
#include "support/child_process.h"
#include "support/integration_fixture.h"

namespace gridlume {
namespace {

[[maybe_unused]] const bool has_its_services =
    testing::require_environment({"JACK_DEFAULT_SERVER", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                  "GRIDLUME_BIN", "GRIDLUME_SIM", "X11_PROBE", "ARTIFACT_DIR"},
                                 "window_integration");

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::from_environment;

std::pair<int, std::string> run(std::vector<std::string> command,
                                std::chrono::milliseconds timeout = 15s) {
  return testing::run_to_end(std::move(command), timeout);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The centre of pad (0, 0) at the default size: 20-point margin, 102 x 51 pads, under the
// header and the central area's margin.
constexpr int PAD_X = 70, PAD_Y = 80;

class WindowIntegrationTest : public testing::IntegrationTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(from_environment("DISPLAY").empty()) << "run through with_xvfb.sh";
    write_presets(R"([{"name":"Demo","grid":[[[255,0,0]]]}])", "Demo");
    ::setenv("JACK_NO_START_SERVER", "1", 1);
  }

  // The program's window once it is shown; empty (and a failure) when none is within 20 s.
  std::string shown_window() {
    std::string window = testing::shown_window();
    EXPECT_FALSE(window.empty()) << "no window was shown";
    return window;
  }
  std::string probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), from_environment("X11_PROBE"));
    return trimmed(run(arguments).second);
  }
};

TEST_F(WindowIntegrationTest, OpensAnswersAClickAndDeleteAndClosesWithStatusZero) {
  ChildProcess gridlume({program});
  const std::string window = shown_window();
  ASSERT_FALSE(window.empty());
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
       std::to_string(PAD_Y), "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mouseup", "1"});
  run({"/usr/bin/xdotool", "key", "--window", window, "--delay", "40", "Delete"});
  EXPECT_EQ(run({from_environment("X11_PROBE"), "wait-pixel", window, std::to_string(PAD_X),
                 std::to_string(PAD_Y), "000000", "5"})
                .first,
            0)
      << "the clicked pad is cleared; now "
      << probe({"pixel", window, std::to_string(PAD_X), std::to_string(PAD_Y)});

  testing::close_window(window, [&] { return gridlume.has_exited(); });
  EXPECT_EQ(gridlume.finish(10s), 0);
}

TEST_F(WindowIntegrationTest, EditingSavingAndLoadingDrivesTheController) {
  std::ofstream(data_folder() / "presets.json")
      << R"([{"name":"Demo","grid":[[[255,0,0]]]},{"name":"Blue","grid":[[[0,0,255]]]}])";
  const auto sim = start_sim();
  ChildProcess gridlume({program});
  const std::string window = shown_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(testing::first_pad_shows(*sim, "FF0000")) << "connected and painted";

  // Positions in the window at its default size (see the screenshot).
  const auto click_at = [&](int x, int y) {
    // ImGui samples the pointer once a frame: move, let a frame pass, then press and hold.
    run({"/usr/bin/xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y),
         "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
  };
  click_at(PAD_X, PAD_Y);
  click_at(320, 633);  // BEHAVIOR: Toggle
  EXPECT_TRUE(testing::first_pad_shows(*sim, "330000"))
      << "an unlit Toggle pad shows its colour dimmed";
  click_at(198, 648);  // COLOR: the green slider's right end
  EXPECT_TRUE(testing::first_pad_shows(*sim, "333300"));

  click_at(590, 566);  // PRESETS: the name field
  run({"/usr/bin/xdotool", "type", "--window", window, "--delay", "40", "Stage"});
  run({"/usr/bin/xdotool", "key", "--window", window, "--delay", "40", "Return"});
  std::this_thread::sleep_for(500ms);
  std::ifstream file(data_folder() / "presets.json");
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find(R"({"name":"Stage","grid":[[[255,255,0],)"), std::string::npos) << saved;
  EXPECT_NE(saved.find(R"("modes":[["Toggle","Static")"), std::string::npos) << saved;
  run({"/usr/bin/import", "-window", window,
       from_environment("ARTIFACT_DIR") + "/window-sections.png"});

  click_at(560, 631);  // the list's second row: Blue
  EXPECT_TRUE(testing::first_pad_shows(*sim, "0000FF"))
      << "the loaded preset reaches the controller";

  testing::close_window(window, [&] { return gridlume.has_exited(); });
  EXPECT_EQ(gridlume.finish(10s), 0);
}

TEST_F(WindowIntegrationTest, NamesInOtherScriptsAreDrawnInTheirOwnLetters) {
  // Each name next to a row of question marks as long: before their glyphs were loaded,
  // Japanese and Hebrew names were drawn as exactly that.
  std::ofstream(data_folder() / "presets.json")
      << R"([{"name":"???","grid":[[[255,0,0]]]},{"name":"あいう","grid":[]},)"
      << R"({"name":"????","grid":[]},{"name":"שלום","grid":[]}])";
  std::ofstream(data_folder() / "last_preset.txt") << "-";
  ChildProcess gridlume({program});
  const std::string window = shown_window();
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(1s);
  const std::string screenshot = from_environment("ARTIFACT_DIR") + "/window-scripts.png";
  run({"/usr/bin/import", "-window", window, screenshot});
  // The name part of list row `row` (rows are 34 points apart).
  const auto name_of_row = [&](int row) {
    return screenshot + "[170x20+505+" + std::to_string(634 + 34 * row) + "]";
  };
  const auto differ = [&](int a, int b) {
    return run({"/usr/bin/compare", "-metric", "AE", name_of_row(a), name_of_row(b), "null:"})
               .first == 1;
  };
  EXPECT_FALSE(differ(0, 0)) << "the comparison itself";
  EXPECT_TRUE(differ(0, 1)) << "Japanese";
  EXPECT_TRUE(differ(2, 3)) << "Hebrew";
  testing::close_window(window, [&] { return gridlume.has_exited(); });
  EXPECT_EQ(gridlume.finish(10s), 0);
}

// The X resource GLFW reads the display's content scale from, set for one test.
class ScreenDpi {
 public:
  explicit ScreenDpi(int dpi) {
    testing::run_to_end({"/usr/bin/xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set",
                         "RESOURCE_MANAGER", "Xft.dpi:\t" + std::to_string(dpi) + "\n"},
                        5s);
  }
  ~ScreenDpi() {
    testing::run_to_end({"/usr/bin/xprop", "-root", "-remove", "RESOURCE_MANAGER"}, 5s);
  }
};

TEST_F(WindowIntegrationTest, WindowFontsAndPadsFollowTheDisplayScale) {
  struct Case {
    int dpi;
    const char* geometry;
    int pad_x, pad_y;             // the centre of pad (0, 0)
    float pad_width, pad_height;  // inside its 1-point outline
  };
  for (const Case& scale : {Case{96, "Geometry: 900x820", PAD_X, PAD_Y, 99, 48.5f},
                            Case{144, "Geometry: 1350x1230", 105, 120, 148.5f, 73}}) {
    SCOPED_TRACE(scale.dpi);
    const ScreenDpi dpi(scale.dpi);
    ChildProcess gridlume({program});
    const std::string window = shown_window();
    ASSERT_FALSE(window.empty());
    EXPECT_NE(run({"/usr/bin/xdotool", "getwindowgeometry", window}).second.find(scale.geometry),
              std::string::npos);
    ASSERT_EQ(run({from_environment("X11_PROBE"), "wait-pixel", window, std::to_string(scale.pad_x),
                   std::to_string(scale.pad_y), "FF0000", "10"})
                  .first,
              0);
    run({"/usr/bin/import", "-window", window,
         from_environment("ARTIFACT_DIR") + "/window-" + std::to_string(scale.dpi) + "dpi.png"});
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(probe({"extent", window, std::to_string(scale.pad_x),
                                 std::to_string(scale.pad_y)})
                              .c_str(),
                          "%dx%d", &width, &height),
              2);
    EXPECT_NEAR(width, scale.pad_width, 2);
    EXPECT_NEAR(height, scale.pad_height, 2);
    testing::close_window(window, [&] { return gridlume.has_exited(); });
    EXPECT_EQ(gridlume.finish(10s), 0);
  }
}

// At the default size, at 100 % and at 150 %, the tallest sections fit: with a Radio pad of
// group 8 selected and a long preset list, the "8" button is drawn whole and selected (like
// "Radio group") above the status bar, and the central area draws no scrollbar at its right
// edge.
TEST_F(WindowIntegrationTest, EveryControlShowsAtTheDefaultSizeWithoutScrolling) {
  std::string presets = R"([{"name":"Demo","grid":[[[255,0,0]]],"modes":[[{"Radio":7}]]})";
  for (int i = 0; i < 12; ++i)
    presets += R"(,{"name":"Preset )" + std::to_string(i) + R"(","grid":[]})";
  std::ofstream(data_folder() / "presets.json") << presets << "]";
  struct Case {
    int dpi;
    float scale;
  };
  for (const Case& display : {Case{96, 1}, Case{144, 1.5f}}) {
    SCOPED_TRACE(display.dpi);
    const ScreenDpi dpi(display.dpi);
    ChildProcess gridlume({program});
    const std::string window = shown_window();
    ASSERT_FALSE(window.empty());
    const auto at = [&](float x, float y) {
      return std::vector<std::string>{std::to_string(static_cast<int>(x * display.scale)),
                                      std::to_string(static_cast<int>(y * display.scale))};
    };
    const auto pixel = [&](float x, float y) {
      const auto point = at(x, y);
      return probe({"pixel", window, point[0], point[1]});
    };
    const auto pad = at(PAD_X, PAD_Y);
    run({"/usr/bin/xdotool", "mousemove", "--window", window, pad[0], pad[1], "sleep", "0.2",
         "click", "1", "sleep", "0.5"});
    run({"/usr/bin/import", "-window", window,
         from_environment("ARTIFACT_DIR") + "/window-radio-" + std::to_string(display.dpi) +
             "dpi.png"});
    const std::string selected = pixel(480, 654);  // inside "Radio group", right of its text
    EXPECT_NE(selected, pixel(480, 534)) << "the highlight differs from the background";
    // The "8" button, 22 points square from (470, 704): its corners and its left side.
    for (const auto& [x, y] :
         {std::pair{472.f, 706.f}, {486.f, 706.f}, {472.f, 724.f}, {486.f, 724.f}, {472.f, 715.f}})
      EXPECT_EQ(pixel(x, y), selected) << x << ", " << y;
    for (const float y : {100.f, 400.f, 700.f})
      EXPECT_EQ(pixel(895, y), pixel(885, y)) << "the right edge at " << y << " is background";
    testing::close_window(window, [&] { return gridlume.has_exited(); });
    EXPECT_EQ(gridlume.finish(10s), 0);
  }
}

// A display of its own with a screen of the given size, used as DISPLAY meanwhile.
class ScreenOfSize {
 public:
  ScreenOfSize(const std::string& size, const std::filesystem::path& folder)
      : previous_(from_environment("DISPLAY")) {
    const std::filesystem::path number = folder / ("display-" + size);
    xvfb_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c",
        "exec Xvfb -displayfd 3 -screen 0 " + size + "x24 -nolisten tcp -noreset 3>'" +
            number.string() + "' 2>/dev/null"});
    testing::eventually(
        [&] {
          std::ifstream file(number);
          std::string said;
          return std::getline(file, said) && !(display_ = ":" + trimmed(said)).empty() &&
                 display_ != ":";
        },
        5s);
    if (display_.size() > 1) ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~ScreenOfSize() {
    ::setenv("DISPLAY", previous_.c_str(), 1);
    if (xvfb_) xvfb_->stop(SIGTERM, 5s);
  }
  bool ready() const { return display_.size() > 1; }

 private:
  std::string previous_, display_;
  std::unique_ptr<ChildProcess> xvfb_;
};

// The screens people have, with a 32-pixel panel at the bottom: the window opens as large as
// fits above it, its pads smaller, every control on the screen. The existing large-screen
// tests keep their sizes.
TEST_F(WindowIntegrationTest, TheWindowFitsTheScreensPeopleHave) {
  struct Case {
    const char* size;
    int width, height, dpi;
  };
  for (const Case& screen : {Case{"1366x768", 1366, 768, 96}, Case{"1920x1080", 1920, 1080, 144},
                             Case{"1280x1024", 1280, 1024, 120}}) {
    SCOPED_TRACE(screen.size);
    const ScreenOfSize display(screen.size, work_folder());
    ASSERT_TRUE(display.ready());
    const ScreenDpi dpi(screen.dpi);
    ChildProcess panel({from_environment("X11_PROBE"), "panel", "32"});
    ASSERT_TRUE(panel.wait_for_line("ready", 5s));
    ChildProcess gridlume({program});
    const std::string window = shown_window();
    ASSERT_FALSE(window.empty());
    std::this_thread::sleep_for(1s);
    const std::string geometry = run({"/usr/bin/xdotool", "getwindowgeometry", window}).second;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(
        std::sscanf(geometry.substr(geometry.find("Position:")).c_str(), "Position: %d,%d", &x, &y),
        2)
        << geometry;
    ASSERT_EQ(std::sscanf(geometry.substr(geometry.find("Geometry:")).c_str(), "Geometry: %dx%d",
                          &width, &height),
              2);
    EXPECT_LE(x + width, screen.width) << geometry;
    EXPECT_LE(y + height, screen.height - 32) << geometry;
    const float scale = screen.dpi / 96.0f;
    EXPECT_NEAR(width, 900 * scale, 1) << "the usual width fits";
    run({"/usr/bin/import", "-window", window,
         from_environment("ARTIFACT_DIR") + "/window-" + screen.size + ".png"});
    testing::close_window(window, [&] { return gridlume.has_exited(); });
    EXPECT_EQ(gridlume.finish(10s), 0);
    panel.stop(SIGTERM, 5s);
  }
}

// The program as started with options for other programs: its MIDI port for pad states is
// made, and another program applies a preset over OSC and hears it back (liblo's oscsend and
// oscdump).
TEST_F(WindowIntegrationTest, OtherProgramsReachThePadsOverOsc) {
  const int base = 20000 + ::getpid() % 20000;
  const std::string out_port = std::to_string(base), in_port = std::to_string(base + 1);
  ChildProcess oscdump({"/usr/bin/oscdump", "-L", out_port});
  ChildProcess gridlume({program, "--osc-send", "127.0.0.1:" + out_port, "--osc-listen", in_port});
  ASSERT_TRUE(gridlume.wait_for_line("forward: pad states go to the MIDI port 'Gridlume'", 20s));
  ASSERT_FALSE(shown_window().empty());
  const auto [sent, why] =
      run({"/usr/bin/oscsend", "127.0.0.1", in_port, "/gridlume/preset", "s", "Demo"});
  ASSERT_EQ(sent, 0) << why;
  const auto pads = [&] {
    int count = 0;
    for (const auto& line : oscdump.lines())
      count += line.text.find("/gridlume/pad iii") != std::string::npos;
    return count;
  };
  EXPECT_TRUE(testing::eventually([&] { return pads() == 64; }));
  EXPECT_TRUE(oscdump.wait_for(
      [](const std::string& line) { return line.ends_with("/gridlume/preset s \"Demo\""); }, 1s));
}

// Without a tray, closing the window ends the program: at once and with status 0 while
// presses and OSC commands (each a save) flow, with no save cut short.
TEST_F(WindowIntegrationTest, ClosingTheWindowWhileBusyEndsAtOnceWithStatusZero) {
  std::ofstream(data_folder() / "presets.json")
      << R"([{"name":"Demo","grid":[[[255,0,0]]]},{"name":"Blue","grid":[[[0,0,255]]]}])";
  const auto sim = start_sim();
  const std::uint16_t port = static_cast<std::uint16_t>(30000 + ::getpid() % 20000);
  ChildProcess gridlume({program, "--osc-listen", std::to_string(port)});
  const std::string window = shown_window();
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(gridlume.wait_for_line("watcher: connected", 10s));

  testing::BusyTraffic traffic(*sim, port, "Demo", "Blue");
  std::this_thread::sleep_for(1500ms);
  const auto asked = std::chrono::steady_clock::now();
  run({from_environment("X11_PROBE"), "close", window});
  EXPECT_EQ(gridlume.finish(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s)
      << "at once (a second is the goal; two allow for a loaded machine)";
  for (const auto& file : std::filesystem::directory_iterator(data_folder()))
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos)
        << file.path() << ": a save was cut short";
}

TEST_F(WindowIntegrationTest, WithoutADisplayItSaysWhyAndExitsWithStatusOne) {
  const auto [status, output] =
      run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output.rfind("Error: ", 0), 0u) << output;
}

}  // namespace
}  // namespace gridlume
