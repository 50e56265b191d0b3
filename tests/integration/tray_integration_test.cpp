// The tray for real: the program under Xvfb on a private D-Bus session bus (dbus-run-session)
// with a fake StatusNotifierWatcher, and gridlume-sim on a private JACK server. The menu is
// read and clicked through com.canonical.dbusmenu, as a desktop's tray host does.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/busy_traffic.h"
#include "support/child_process.h"
#include "support/integration_fixture.h"

namespace gridlume {
namespace {

// Initialised before main, so the variables are checked before a test starts; nothing reads the
// value afterwards.
[[maybe_unused]] const bool has_its_services = testing::require_environment(
    {"JACK_DEFAULT_SERVER", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GRIDLUME_BIN", "GRIDLUME_SIM",
     "FAKE_WATCHER", "DBUSMENU_CLIENT"},
    "tray_integration");

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::from_environment;

// Tests take the first value as the exit status and the second as what the command printed. The
// single-instance test passes 5 s instead of the default, because a second start has to end
// quickly.
std::pair<int, std::string> run(std::vector<std::string> command,
                                std::chrono::milliseconds timeout = 15s) {
  return testing::run_to_end(std::move(command), timeout);
}

class TrayIntegrationTest : public testing::IntegrationTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test clicks around on a
    // missing bus.
    ASSERT_FALSE(from_environment("DBUS_SESSION_BUS_ADDRESS").empty())
        << "run through dbus-run-session";
    // The underscore in "Blue_2" is deliberate: a dbusmenu label reads a single underscore as a
    // mnemonic mark, so the menu has to show this preset as "Blue__2" while files and OSC keep
    // "Blue_2".
    write_presets(R"([{"name":"Red","grid":[[[255,0,0]]]},{"name":"Blue_2","grid":[[[0,0,255]]]}])",
                  "Red");
  }

  // Starts the fake watcher; returns the item's bus name once the program has registered.
  std::string start_with_watcher() {
    // The watcher has to say "watching" before the program starts; a program that finds no watcher
    // gets no tray, as the last test shows.
    watcher = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", from_environment("FAKE_WATCHER")});
    EXPECT_TRUE(watcher->wait_for_line("watching", 10s));
    gridlume = start_program();
    const auto line =
        watcher->wait_for([](const std::string& l) { return l.starts_with("registered "); }, 10s);
    // EXPECT rather than ASSERT, since a fatal assertion cannot leave a function that returns a
    // string. Callers get "" on a timeout and assert on that themselves.
    EXPECT_TRUE(line);
    // "registered " is 11 characters long, so what remains of the line is the bus name.
    return line ? watcher->lines()[*line].text.substr(11) : "";
  }
  std::string property(const std::string& service, const char* name) {
    return run({"/usr/bin/busctl", "--user", "--json=short", "get-property", service,
                "/StatusNotifierItem", "org.kde.StatusNotifierItem", name})
        .second;
  }
  std::string layout(const std::string& service) {
    // The arguments are parent 0 (the root), depth -1 (the whole tree) and an array of 0 property
    // names, which asks for all properties. The "--" keeps busctl from reading -1 as an option.
    return run({"/usr/bin/busctl", "--user", "--json=short", "call", "--", service, "/MenuBar",
                "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"})
        .second;
  }
  // Clicks the entry with this label, as a tray host does.
  void choose(const std::string& service, const std::string& label) {
    // Captures the id in front of the label, such as 5 in [5,{"label":{"type":"s","data":"Quit"}.
    // The closing quote makes the label match to its end, and the label goes into the pattern
    // unescaped, so it must hold no regex characters. It is the menu's spelling: "Blue__2", not
    // "Blue_2".
    const std::regex entry("\\[(\\d+),\\{\"label\":\\{\"type\":\"s\",\"data\":\"" + label +
                           "\"\\}");
    std::smatch found;
    const std::string menu = layout(service);
    // A failure here leaves choose() but not the test that called it, which goes on without the
    // click.
    ASSERT_TRUE(std::regex_search(menu, found, entry)) << label << " in " << menu;
    // Event takes the id, the event's name, a variant (here an empty string) and a timestamp of 0.
    // The result is not looked at: callers check what the click brought about.
    run({"/usr/bin/busctl", "--user", "call", "--", service, "/MenuBar", "com.canonical.dbusmenu",
         "Event", "isvu", found[1].str(), "clicked", "s", "", "0"});
  }
  std::string window() { return testing::shown_window(); }
  bool window_visible() {
    // xdotool search exits with a non-zero status when nothing matches; with --onlyvisible an
    // unmapped window does not count.
    return run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Gridlume$"}).first == 0;
  }

  std::string program_output() {
    return "program output:\n" + (gridlume ? testing::printed(*gridlume) : std::string());
  }

  // Destroyed in reverse order: the program first, then the watcher it registered with. Both
  // outlive the test body, and so a simulator held there.
  std::unique_ptr<ChildProcess> watcher, gridlume;
};

TEST_F(TrayIntegrationTest, MenuShowsStateSwitchesPresetsBringsTheWindowBackAndQuits) {
  const auto sim = start_sim();
  const std::string service = start_with_watcher();
  ASSERT_FALSE(service.empty());
  ASSERT_TRUE(testing::first_pad_shows(*sim, "FF0000"));

  // Polled, because the program learns of the controller on its own time. The menu is read once
  // after this, when "● Connected" can be expected.
  EXPECT_TRUE(eventually([&] {
    return property(service, "ToolTip").find("Gridlume — APC Mini connected") != std::string::npos;
  }));
  EXPECT_NE(property(service, "IconPixmap").find("[[256,256,["), std::string::npos);
  const std::string menu = layout(service);
  for (const char* expected : {"● Connected", "Show Window", "Presets", "Blue__2", "Quit"})
    EXPECT_NE(menu.find(expected), std::string::npos) << expected << " in " << menu;

  // The close button hides the window into the tray; "Show Window" brings it back.
  const std::string window_id = window();
  // The search may print several ids, one to a line, and the first is taken. With no newline find
  // gives npos, and substr then keeps the whole string.
  EXPECT_TRUE(testing::close_window(window_id.substr(0, window_id.find('\n')), [&] {
    return !window_visible();
  })) << program_output();
  choose(service, "Show Window");
  EXPECT_TRUE(eventually([&] { return window_visible(); }));

  choose(service, "Blue__2");
  // Blue_2's first pad is [0,0,255], hence 0000FF.
  EXPECT_TRUE(testing::first_pad_shows(*sim, "0000FF"))
      << "the tray's preset reaches the controller";

  sim->send_line("unplug");
  EXPECT_TRUE(eventually(
      [&] { return property(service, "ToolTip").find("disconnected") != std::string::npos; }));
  EXPECT_NE(layout(service).find("○ Disconnected"), std::string::npos);

  choose(service, "Quit");
  EXPECT_EQ(gridlume->finish(10s), 0);
}

// Hidden in the tray the process holds no window and no GL driver; shown again, the window
// is where it was, as large, and shows what the controller shows now.
TEST_F(TrayIntegrationTest, HiddenThereIsNoWindowNorGlDriverAndItComesBackWhereItWas) {
  const auto sim = start_sim();
  const std::string service = start_with_watcher();
  ASSERT_FALSE(service.empty());
  ASSERT_TRUE(testing::first_pad_shows(*sim, "FF0000"));
  std::string window_id = window();
  window_id = window_id.substr(0, window_id.find('\n'));
  ASSERT_FALSE(window_id.empty());
  run({"/usr/bin/xdotool", "windowsize", window_id, "1000", "860"});
  run({"/usr/bin/xdotool", "windowmove", window_id, "120", "60"});
  const auto geometry = [](const std::string& id) {
    return run({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}).second;
  };
  const std::string placed = geometry(window_id);
  // Makes sure the resize took hold; otherwise the later comparison could pass with a window that
  // merely came back at its default size.
  ASSERT_NE(placed.find("WIDTH=1000"), std::string::npos) << placed;
  // Reads the program's mapped files from /proc and returns the lines that name a GL driver
  // library, so that a failure can print them.
  const auto gl_libraries = [&] {
    std::ifstream maps("/proc/" + std::to_string(gridlume->pid()) + "/maps");
    const std::regex driver("libGLX|libgallium|swrast|_dri\\.so");
    std::string found;
    for (std::string line; std::getline(maps, line);)
      if (std::regex_search(line, driver)) found += line + "\n";
    return found;
  };
  // Also proves that the pattern matches the driver in use here: without this, the check for an
  // empty result below would pass on any driver the pattern misses.
  EXPECT_FALSE(gl_libraries().empty()) << "shown, the window draws with the GL driver";

  // Red is showing at first, so Blue__2 and then Red both change the colour, and neither round can
  // pass on what was there before. The second round closes a window that has already come back
  // once.
  for (const char* preset : {"Blue__2", "Red"}) {
    SCOPED_TRACE(preset);
    EXPECT_TRUE(testing::close_window(window_id, [&] { return !window_visible(); }))
        << program_output();
    // Not unmapped: gone, with the driver.
    EXPECT_TRUE(eventually([&] {
      // Without --onlyvisible the search finds unmapped windows too, so no match means that the
      // window no longer exists.
      return run({"/usr/bin/xdotool", "search", "--name", "^Gridlume$"}).first != 0;
    }));
    EXPECT_TRUE(eventually([&] { return gl_libraries().empty(); })) << gl_libraries();

    // The tray and the controller go on; the window shows the change when it comes back.
    choose(service, preset);
    const std::string colour = std::string(preset) == "Red" ? "FF0000" : "0000FF";
    EXPECT_TRUE(testing::first_pad_shows(*sim, colour));
    choose(service, "Show Window");
    // The old id belonged to the destroyed window, so it is looked up again, for the checks below
    // and for the next round's close.
    window_id = window();
    window_id = window_id.substr(0, window_id.find('\n'));
    ASSERT_FALSE(window_id.empty()) << program_output();
    EXPECT_EQ(geometry(window_id), placed);
    EXPECT_EQ(
        run({from_environment("X11_PROBE"), "wait-pixel", window_id, "70", "80", colour, "10"})
            .first,
        0);
  }
  choose(service, "Quit");
  EXPECT_EQ(gridlume->finish(10s), 0);
}

// "Quit" while presses and OSC commands (each a save) flow: the process ends at once with
// status 0, and no save is cut short.
TEST_F(TrayIntegrationTest, QuitWhileBusyEndsAtOnceWithStatusZero) {
  const auto sim = start_sim();
  watcher = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  ASSERT_TRUE(watcher->wait_for_line("watching", 10s));
  // Gives 30000 to 49999, so test processes running side by side seldom share a port: pid 41234
  // gives 31234.
  const std::uint16_t port = static_cast<std::uint16_t>(30000 + ::getpid() % 20000);
  gridlume = std::make_unique<ChildProcess>(std::vector<std::string>{
      from_environment("GRIDLUME_BIN"), "--osc-listen", std::to_string(port)});
  const auto registered =
      watcher->wait_for([](const std::string& l) { return l.starts_with("registered "); }, 10s);
  ASSERT_TRUE(registered) << program_output();
  const std::string service = watcher->lines()[*registered].text.substr(11);
  ASSERT_TRUE(testing::first_pad_shows(*sim, "FF0000"));

  // Declared after sim, which it is given by reference, so it is destroyed first. It is still
  // there when the program quits, which is the point of the test.
  testing::BusyTraffic traffic(*sim, port, "Red", "Blue_2");
  std::this_thread::sleep_for(1500ms);
  // Taken before choose(), so the two seconds also cover reading the menu and sending the click.
  const auto asked = std::chrono::steady_clock::now();
  choose(service, "Quit");
  EXPECT_EQ(gridlume->finish(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s)
      << "at once (a second is the goal; two allow for a loaded machine)";
  // Looked at after the process has ended, when no save can still be under way and a leftover .tmp
  // file means an unfinished one.
  for (const auto& file : std::filesystem::directory_iterator(data_folder()))
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos)
        << file.path() << ": a save was cut short";
}

// No simulator is started, which is why the menu's first entry is expected to read "○
// Disconnected" below.
TEST_F(TrayIntegrationTest, SavingAPresetInTheWindowRebuildsTheMenu) {
  const std::string service = start_with_watcher();
  ASSERT_FALSE(service.empty());
  // The menu as a desktop's tray host reads it, through libdbusmenu-glib: built, its submenu
  // opened, an entry clicked, and updated after the save, with no warning from the library.
  ChildProcess host(
      {"/usr/bin/python3", from_environment("DBUSMENU_CLIENT"), service, "Presets", "Blue__2"});
  ASSERT_TRUE(host.wait_for_line("clicked", 10s)) << program_output();
  // The file is opened anew on each try, to see what the program has written since. It holds the
  // preset's own name, with one underscore.
  EXPECT_TRUE(eventually([&] {
    std::ifstream last(data_folder() / "last_preset.txt");
    return std::string(std::istreambuf_iterator<char>(last), {}) == "Blue_2";
  }));
  std::string window_id = window();
  window_id = window_id.substr(0, window_id.find('\n'));
  // The position is relative to the window and has to hit the field that takes the typed name, so
  // a change to the window's layout or starting size can break this step.
  run({"/usr/bin/xdotool", "mousemove", "--window", window_id, "590", "566", "sleep", "0.2",
       "mousedown", "1", "sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
  run({"/usr/bin/xdotool", "type", "--window", window_id, "--delay", "40", "Night"});
  run({"/usr/bin/xdotool", "key", "--window", window_id, "--delay", "40", "Return"});
  EXPECT_TRUE(eventually([&] { return layout(service).find("\"Night\"") != std::string::npos; }));
  EXPECT_TRUE(host.wait_for(
      [](const std::string& line) { return line == "updated: Red|Blue__2|Night"; }, 10s));
  // Waits for the host to end before its lines are gathered, so that late library warnings are
  // among them.
  host.finish(5s);
  std::string host_output;
  for (const auto& line : host.lines()) host_output += line.text + "\n";
  EXPECT_NE(host_output.find("root: ○ Disconnected|-|Show Window|-|Presets|-|Quit"),
            std::string::npos)
      << host_output;
  EXPECT_NE(host_output.find("submenu: Red|Blue__2"), std::string::npos) << host_output;
  EXPECT_EQ(host_output.find("CRITICAL"), std::string::npos) << host_output;
  EXPECT_EQ(host_output.find("WARNING"), std::string::npos) << host_output;
  choose(service, "Quit");
  EXPECT_EQ(gridlume->finish(10s), 0);
}

TEST_F(TrayIntegrationTest, OneCopyPerSessionAnswersLaterStarts) {
  // Replaces the presets from SetUp, before the program starts and reads them. The new name has a
  // colon and a space, to be carried unchanged from the command line to last_preset.txt.
  std::ofstream(data_folder() / "presets.json")
      << R"([{"name":"Red","grid":[[[255,0,0]]]},{"name":"Cold: blue","grid":[[[0,0,255]]]}])";
  const auto sim = start_sim();
  watcher = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", from_environment("FAKE_WATCHER")});
  ASSERT_TRUE(watcher->wait_for_line("watching", 10s));
  gridlume = start_program({"--hidden"});
  const auto registered =
      watcher->wait_for([](const std::string& l) { return l.starts_with("registered "); }, 10s);
  ASSERT_TRUE(registered) << program_output();
  const std::string service = watcher->lines()[*registered].text.substr(11);
  ASSERT_TRUE(testing::first_pad_shows(*sim, "FF0000"));
  EXPECT_FALSE(window_visible()) << "--hidden starts in the tray only";

  // A second start shows the first copy's window, says so and ends at once.
  EXPECT_EQ(run({program}, 5s),
            (std::pair<int, std::string>{0,
                                         "gridlume: Gridlume is already running; its window is "
                                         "shown\n"}));
  EXPECT_TRUE(eventually([&] { return window_visible(); }));

  // --preset switches the running copy's preset, as the tray does.
  EXPECT_EQ(run({program, "--preset", "Cold: blue"}, 5s), (std::pair<int, std::string>{0, ""}));
  EXPECT_TRUE(testing::first_pad_shows(*sim, "0000FF"));
  std::ifstream last(data_folder() / "last_preset.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(last), {}), "Cold: blue");
  const auto [status, output] = run({program, "--preset", "Nope"}, 5s);
  EXPECT_EQ(status, 2);
  // Strips the newlines at the end only; a second line of output would remain and fail the
  // comparison.
  EXPECT_EQ(output.substr(0, output.find_last_not_of('\n') + 1),
            "gridlume: no preset is named 'Nope'")
      << "one line";

  // A copy that was killed holds nothing: the next start runs.
  ::kill(gridlume->pid(), SIGKILL);
  // SIGKILL gives the program no chance to clean up, so whatever marks a running copy has to go
  // with the process.
  gridlume->finish(5s);
  // The X server removes a dead client's windows; waiting for that keeps window() below from
  // finding the old one.
  EXPECT_TRUE(eventually([&] { return !window_visible(); }));
  ChildProcess next({program});
  EXPECT_EQ(window().empty(), false) << "a new copy opens its window";
  // A start that had found another copy would have ended by itself, as the second start above did.
  EXPECT_FALSE(next.has_exited());
}

TEST_F(TrayIntegrationTest, WithoutAWatcherThereIsNoTrayAndClosingEndsTheProgram) {
  ChildProcess program({from_environment("GRIDLUME_BIN")});
  std::string window_id = window();
  window_id = window_id.substr(0, window_id.find('\n'));
  // Waits for the process to exit rather than for the window to vanish: with no tray to hide in,
  // closing ends the program. The status is checked on the next line.
  testing::close_window(window_id, [&] { return program.has_exited(); });
  EXPECT_EQ(program.finish(10s), 0);
  bool reported = false;
  for (const auto& line : program.lines())
    reported |= line.text.starts_with("tray: failed to create icon: ");
  EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace gridlume
