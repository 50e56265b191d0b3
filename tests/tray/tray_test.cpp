/*
 * Checks the tray from both ends: the menu and tooltip built from a SharedState, and what the
 * event loop does to that state for each menu id. The ids join the two halves, since the "preset:"
 * plus name that the menu puts out is what the loop has to act on. No real tray is needed: the
 * fixture queues ids and runs the loop on the test's own thread, so state, notices and the quit
 * count can be checked as soon as it returns.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/fakes.h"
#include "support/temp_data_home.h"
#include "tray/tray_controller.h"
#ifdef _WIN32
#include "tray/menu_text_windows.h"
#endif

namespace gridlume {
namespace {

using Kind = TrayMenuEntry::Kind;

TrayMenuEntry item(std::string text, std::string id, bool enabled = true) {
  return {Kind::Item, std::move(text), std::move(id), enabled, {}};
}
const TrayMenuEntry SEPARATOR{Kind::Separator, "", "", true, {}};

TEST(BuildTrayMenu, ListsStateShowPresetsAndQuit) {
  SharedState state{InitialState{}};
  EXPECT_EQ(build_tray_menu(state),
            (TrayMenu{item("○ Disconnected", "", false), SEPARATOR, item("Show Window", "show"),
                      SEPARATOR, item("Quit", "quit")}));

  SharedState with_presets{
      InitialState{{Preset{"A", {}, {}}, Preset{"B side: live_2", {}, {}}}, std::nullopt, {}}};
  // A link on the outputs is enough to turn the state line to connected; no device is involved.
  with_presets.engine().outputs().set_link(
      testing::recording_link(std::make_shared<testing::SentMessages>()));
  // The id carries the whole name after "preset:", so a name with its own colon and spaces must
  // survive unchanged.
  const TrayMenuEntry presets{
      Kind::Submenu,
      "Presets",
      "",
      true,
      {item("A", "preset:A"), item("B side: live_2", "preset:B side: live_2")}};
  EXPECT_EQ(build_tray_menu(with_presets),
            (TrayMenu{item("● Connected", "", false), SEPARATOR, item("Show Window", "show"),
                      SEPARATOR, presets, SEPARATOR, item("Quit", "quit")}));
  EXPECT_EQ(tray_tooltip(true), "Gridlume — APC Mini connected");
  EXPECT_EQ(tray_tooltip(false), "Gridlume — APC Mini disconnected");
  EXPECT_EQ(tray_tooltip(true, "in Drum mode"), "Gridlume — APC Mini connected (in Drum mode)");
  EXPECT_EQ(tray_tooltip(false, "no APC mini mk2 found: plug it in"),
            "Gridlume — APC Mini disconnected (no APC mini mk2 found: plug it in)");
  // An empty detail drops the first parentheses, and the failure count picks "action" or
  // "actions".
  EXPECT_EQ(tray_tooltip(true, "", "APC Mini", 1),
            "Gridlume — APC Mini connected — 1 action failed");
  EXPECT_EQ(tray_tooltip(true, "", "Launchpad X", 3),
            "Gridlume — Launchpad X connected — 3 actions failed");
}

class TrayEventsTest : public ::testing::Test {
 protected:
  // Runs the event loop over the given ids until the queue closes.
  void run(const std::vector<std::string>& ids) {
    MenuEventQueue queue;
    for (const std::string& id : ids) queue.push(id);
    // Ids pushed before the close are still delivered; without the close the loop would wait
    // forever after the last one.
    queue.close();
    run_tray_events(state, queue, [&] { ++quits; });
  }

  testing::TempDataHome home;
  // Two presets share a name and one has an empty name, so lookups by name meet both edge cases.
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>(
      InitialState{{Preset{"Red", {{{255, 0, 0}}}, {}}, Preset{"Red", {{{1, 1, 1}}}, {}},
                    Preset{"", {{{0, 9, 0}}}, {}}},
                   std::nullopt,
                   {}});
  NoticeReader seen{state->notices()};  // as the window's
  std::shared_ptr<testing::CountingRepaint> repaint = std::make_shared<testing::CountingRepaint>();
  int quits = 0;
};

TEST_F(TrayEventsTest, ShowRequestsTheWindowAndWakesIt) {
  state->notices().set_repaint_handle(repaint);
  run({"show"});
  EXPECT_TRUE(seen.take(state->notices(), Notice::ShowWindow));
  EXPECT_EQ(repaint->count, 1);
  EXPECT_EQ(quits, 0);
}

TEST_F(TrayEventsTest, PresetEntriesApplyTheFirstPresetOfThatName) {
  struct Case {
    std::string id;
    std::optional<PadColor> pad;  // none: nothing applied
  };
  const Case cases[] = {{"preset:Red", PadColor{255, 0, 0}},
                        {"preset:", PadColor{0, 9, 0}},
                        {"preset:Gone", std::nullopt},
                        {"preset", std::nullopt},
                        {"", std::nullopt},
                        {"Show", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Resets the pad and the active name, so a case that applies nothing cannot pass or fail on
    // what the previous case left.
    state->presets().apply(Preset{"start", {}, {}});
    // A fresh reader starts after the apply above, so that notice is not taken for the id's own.
    seen = NoticeReader(state->notices());
    run({c.id});
    EXPECT_EQ(seen.take(state->notices(), Notice::PresetApplied), c.pad.has_value());
    EXPECT_EQ(state->engine().grid_snapshot().pads[0][0].color, c.pad.value_or(PadColor{}));
    // "preset:" is 7 characters, so "preset:Red" gives "Red" and "preset:" gives the empty name.
    EXPECT_EQ(state->presets().active(), c.pad ? c.id.substr(7) : "start");
    EXPECT_FALSE(seen.take(state->notices(), Notice::ShowWindow));
  }
}

TEST_F(TrayEventsTest, QuitEndsTheProgram) {
  run({"quit"});
  EXPECT_EQ(quits, 1);
}

TEST(MenuEventQueue, DeliversInOrderAcrossThreadsAndEndsWhenClosed) {
  MenuEventQueue queue;
  std::vector<std::string> received;
  // An empty result from wait ends the reader; `received` is read only after the join, so the
  // threads never share it at once.
  std::thread reader([&] {
    while (auto id = queue.wait()) received.push_back(*id);
  });
  queue.push("show");
  queue.push("preset:A");
  queue.close();
  reader.join();
  EXPECT_EQ(received, (std::vector<std::string>{"show", "preset:A"}));
}

#ifdef _WIN32
TEST(WindowsMenuText, ShowsANameLiterally) {
  // In a Windows menu "&&" draws one ampersand, while a single one would underline the next
  // character.
  EXPECT_EQ(menu_text("Rock & Roll"), L"Rock && Roll") << "no mnemonic";
  EXPECT_EQ(menu_text("Live\t2"), L"Live 2") << "no accelerator column";
  EXPECT_EQ(menu_text("Live ## 2"), L"Live ## 2");
}
#endif

}  // namespace
}  // namespace gridlume
