// Which actions a press fires and with what, the pad values put into their texts, the key
// combinations a preset may name, and the action thread's full queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "actions/action_runner.h"
#include "actions/child_processes.h"
#include "actions/osc_destinations.h"
#include "actions/output_lines.h"
#include "presets/key_combination.h"
#include "state/pad_engine.h"
#ifndef _WIN32
#include "support/http_recorder.h"
#endif

namespace gridlume {
namespace {

struct Fired {
  std::uint32_t index;
  bool lit;
  friend bool operator==(const Fired&, const Fired&) = default;
};

class RecordingQueue : public ActionQueue {
 public:
  bool fire(const FiredAction& action) noexcept override {
    fired.push_back({action.index, action.lit});
    return true;
  }
  std::vector<Fired> take() { return std::exchange(fired, {}); }
  std::vector<Fired> fired;
};

// Whether `condition` holds within ten seconds.
[[maybe_unused]] bool eventually(const std::function<bool()>& condition) {
  for (int tries = 0; tries < 500; ++tries) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

PadAction action_on(int row, int col, ActionTrigger on) {
  return {{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)},
          on,
          MidiAction{{0xB0, 1, 2}}};
}

// Toggle (0, 0), Momentary (0, 1), Radio (1, 0) and (1, 1) with (1, 0) lit; actions listed in
// an order that is not the order they fire in, to show that each pad's fire in the order
// written, press or release first, then lit and dark.
class PadEngineActions : public ::testing::Test {
 protected:
  PadEngineActions() {
    grid.pads[0][0].mode = PadMode::toggle();
    grid.pads[0][1].mode = PadMode::momentary();
    grid.pads[1][0].mode = grid.pads[1][1].mode = PadMode::radio(1);
    grid.lit[1][0] = true;
    engine.replace_grid(grid, "Stage", actions);
    engine.actions().set_queue(queue);
  }
  std::vector<PadAction> actions = {
      action_on(0, 0, ActionTrigger::Lit),      // 0
      action_on(0, 0, ActionTrigger::Press),    // 1
      action_on(0, 0, ActionTrigger::Dark),     // 2
      action_on(0, 0, ActionTrigger::Press),    // 3
      action_on(0, 1, ActionTrigger::Release),  // 4
      action_on(0, 1, ActionTrigger::Dark),     // 5
      action_on(1, 0, ActionTrigger::Dark),     // 6
      action_on(1, 1, ActionTrigger::Lit),      // 7
      action_on(1, 1, ActionTrigger::Press),    // 8
  };
  Notices notices;
  PadGrid grid;
  PadEngine engine{notices, PadGrid{}};
  std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>();
};

TEST_F(PadEngineActions, PressesFireTheirPadsActionsThenThoseOfTheLitStatesTheyChanged) {
  struct Step {
    int row, col;
    bool pressed;
    std::vector<Fired> fired;
  };
  const Step steps[] = {
      {0, 0, true, {{1, true}, {3, true}, {0, true}}},  // Toggle lights
      {0, 0, false, {}},
      {0, 0, true, {{1, false}, {3, false}, {2, false}}},  // and darkens
      {0, 1, true, {}},                                    // Momentary: no press or lit action
      {0, 1, false, {{4, false}, {5, false}}},
      {1, 1, true, {{8, true}, {7, true}, {6, false}}},  // Radio: (1, 1) lights, (1, 0) darkens
      {1, 1, true, {{8, true}}},                         // already lit: the press alone
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.row << "," << step.col << " " << step.pressed);
    engine.pad_event(step.row, step.col, step.pressed);
    EXPECT_EQ(queue->take(), step.fired);
  }
  // The press path the MIDI service takes fires the same.
  EXPECT_TRUE(
      engine.pad_event(0, 0, true, PadEngine::PressSource::Controller, PadEngine::LockWait::Try)
          .applied);
  EXPECT_EQ(queue->take(), (std::vector<Fired>{{1, true}, {3, true}, {0, true}}));
}

// Anyone on this computer can send OSC: a press over OSC fires what reaches out (osc, midi,
// http) but runs no program and types no keys, unless the user let it.
TEST_F(PadEngineActions, APressOverOscRunsNoProgramUnlessLetTo) {
  std::vector<PadAction> kinds = {
      {{2, 0}, ActionTrigger::Press, RunAction{{"true"}}},
      {{2, 0}, ActionTrigger::Press, OscAction{"127.0.0.1:9000", "/go", {}}},
      {{2, 0}, ActionTrigger::Press, MidiAction{{0xB0, 1, 2}}},
      {{2, 0}, ActionTrigger::Press, HttpAction{"GET", "http://h/", ""}},
      {{2, 0}, ActionTrigger::Press, KeysAction{"f5"}},
  };
  engine.replace_grid(grid, "Stage", kinds);
  engine.pad_event(2, 0, true, PadEngine::PressSource::Osc);
  EXPECT_EQ(queue->take(), (std::vector<Fired>{{1, false}, {2, false}, {3, false}}));
  EXPECT_TRUE(engine.actions().take_withheld_osc_actions());
  EXPECT_FALSE(engine.actions().take_withheld_osc_actions()) << "said once per press";
  engine.pad_event(2, 0, true);  // the controller
  EXPECT_EQ(queue->take().size(), kinds.size());
  EXPECT_FALSE(engine.actions().take_withheld_osc_actions());
  engine.actions().let_osc_presses_run_programs();
  engine.pad_event(2, 0, true, PadEngine::PressSource::Osc);
  EXPECT_EQ(queue->take().size(), kinds.size());
}

TEST_F(PadEngineActions, FeedbackAndPresetsChangeLitStatesWithoutFiring) {
  engine.set_lit(0, 0, true, PadEngine::FeedbackSource::Osc);
  engine.set_lit(1, 1, true, PadEngine::FeedbackSource::Midi);  // darkens (1, 0) too
  EXPECT_TRUE(engine.set_lit(0, 1, true, PadEngine::FeedbackSource::Midi, PadEngine::LockWait::Try)
                  .changed);
  engine.replace_grid(grid, "Stage", actions);  // darkens (0, 0) and (1, 1)
  EXPECT_EQ(queue->take(), std::vector<Fired>{});
  // The window's Try fires the one action, with its pad's state now.
  engine.actions().try_action(actions[6]);
  EXPECT_EQ(queue->take(), (std::vector<Fired>{{0, true}}));
}

TEST(PadValues, AreSubstitutedWhereverTheyStand) {
  const std::pair<const char*, const char*> cases[] = {
      {"row=$row&col=$col&lit=$lit", "row=2&col=7&lit=1"},
      {"$row$col$lit", "271"},
      {"$$row $ro w $lit2 $LIT", "$2 $ro w 12 $LIT"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(substitute_pad_values(text, {2, 7}, true), expected);
}

TEST(KeyCombinations, ReadModifiersAndOneKey) {
  const auto keys = [](bool ctrl, bool shift, bool alt, bool super, std::string key) {
    return KeyCombination{ctrl, shift, alt, super, std::move(key)};
  };
  const std::pair<const char*, KeyCombination> valid[] = {
      {"ctrl+shift+m", keys(true, true, false, false, "m")},
      {"Control+Alt+Delete", keys(true, false, true, false, "delete")},
      {"win+F12", keys(false, false, false, true, "f12")},
      {"cmd+esc", keys(false, false, false, true, "escape")},
      {"ctrl++", keys(true, false, false, false, "+")},
      {"+", keys(false, false, false, false, "+")},
      {"volumeup", keys(false, false, false, false, "volumeup")},
      {"shift+Return", keys(false, true, false, false, "enter")},
  };
  for (const auto& [text, expected] : valid) {
    const auto parsed = parse_key_combination(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed.value(), expected) << text;
  }
  const std::pair<const char*, const char*> invalid[] = {
      {"ctrl+", "keys: 'ctrl+' names no key"},
      {"ctrl++shift+a", "keys: unknown modifier ''"},
      {"hyper+a", "keys: unknown modifier 'hyper'"},
      {"ctrl+banana", "keys: unknown key 'banana'"},
      {"f25", "keys: unknown key 'f25'"},
      {"f0", "keys: unknown key 'f0'"},
      {"ctrl+shift", "keys: unknown key 'shift'"},
  };
  for (const auto& [text, why] : invalid) {
    const auto parsed = parse_key_combination(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), why);
  }
}

// The action thread held up by a slow MIDI send: the ring takes QUEUE_SIZE actions more, the
// rest are dropped, and that is said in one line once it gets to it.
TEST(ActionRunner, AFullQueueDropsActionsAndSaysSoOnce) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true, taken = false;
  int sent = 0;
  std::vector<std::string> failures;
  ActionRunner runner({[&](std::span<const std::uint8_t>) {
                         std::unique_lock lock(mutex);
                         taken = true;
                         changed.notify_all();
                         changed.wait(lock, [&] { return !held; });
                         ++sent;
                         changed.notify_all();
                         return true;
                       },
                       [&](const std::string& line) {
                         std::lock_guard lock(mutex);
                         failures.push_back(line);
                         changed.notify_all();
                       }});
  // Lets the thread go whatever the test's end, before the runner waits for it.
  const std::shared_ptr<void> release_at_end(nullptr, [&](void*) {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
  });
  const auto set = std::make_shared<const ActionSet>(
      ActionSet{{action_on(0, 0, ActionTrigger::Press)}, "Stage"});
  ASSERT_TRUE(runner.fire({set, 0, false}));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return taken; }));
  lock.unlock();
  std::size_t queued = 0;
  for (std::size_t more = 0; more < ActionRunner::QUEUE_SIZE + 10; ++more)
    queued += runner.fire({set, 0, false});
  lock.lock();
  held = false;
  changed.notify_all();
  EXPECT_EQ(queued, ActionRunner::QUEUE_SIZE);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
    return sent == int(ActionRunner::QUEUE_SIZE) + 1 && !failures.empty();
  }));
  EXPECT_EQ(failures,
            std::vector<std::string>{"action: 10 actions dropped: more were waiting than 256"});
}

// What programs print is cut into lines the same on every platform: at line breaks (a
// carriage return before one dropped), into pieces of MAX_OUTPUT_LINE, at most
// LINES_PER_SECOND a second, the reading paused once a second's bytes are read, and the
// dropped lines said a second after the first.
TEST(OutputLines, CutIntoBoundedLinesAtABoundedRate) {
  std::vector<std::string> emitted;
  const LogSink emit = [&](const std::string& line) { emitted.push_back(line); };
  const OutputClock::time_point start{std::chrono::hours(1)};
  OutputLines lines;
  lines.take("one\ntwo\r\nthr", start, emit);
  lines.take("ee\n" + std::string(MAX_OUTPUT_LINE + 10, 'x') + "\nrest", start, emit);
  EXPECT_EQ(emitted,
            (std::vector<std::string>{"one", "two", "three", std::string(MAX_OUTPUT_LINE, 'x'),
                                      std::string(10, 'x')}));
  lines.finish(emit);
  EXPECT_EQ(emitted.back(), "rest");

  emitted.clear();
  std::string many;
  for (int line = 0; line < LINES_PER_SECOND + 50; ++line) many += "y\n";
  lines.take(many, start + std::chrono::seconds(2), emit);
  EXPECT_EQ(emitted.size(), std::size_t(LINES_PER_SECOND));
  EXPECT_EQ(lines.take_dropped(), 50u);
  lines.take("next second\n", start + std::chrono::seconds(3), emit);
  EXPECT_EQ(emitted.back(), "next second");

  EXPECT_FALSE(lines.read_budget_spent(start + std::chrono::seconds(4)));
  lines.take(std::string(READ_PER_SECOND, 'z'), start + std::chrono::seconds(4), emit);
  EXPECT_TRUE(lines.read_budget_spent(start + std::chrono::milliseconds(4500)));
  EXPECT_FALSE(lines.read_budget_spent(start + std::chrono::seconds(5)));

  std::vector<std::string> said;
  const LogSink say = [&](const std::string& line) { said.push_back(line); };
  DroppedOutputReport report;
  report.add(5, start, say);
  report.add(0, start + std::chrono::milliseconds(500), say);
  EXPECT_TRUE(said.empty());
  report.add(2, start + std::chrono::seconds(1), say);
  report.add(0, start + std::chrono::seconds(5), say);
  EXPECT_EQ(said, std::vector<std::string>{
                      "7 lines of programs' output dropped: more than 100 a second from one "
                      "program"});
}

// What programs print, as the action thread's sink sees it.
class ProgramOutput {
 public:
  LogSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      changed_.notify_all();
    };
  }
  // Waits until a line satisfies `wanted`; all lines so far.
  template <class Wanted>
  std::vector<std::string> wait_for(Wanted&& wanted) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return std::any_of(lines_.begin(), lines_.end(), wanted); });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// The programs below, as each platform's shell writes them.
#ifdef _WIN32
const std::vector<std::string> CHATTY = {"cmd", "/c", "for /l %i in (1,1,5000) do @echo y"};
const std::vector<std::string> LONG_LINE = {
    "cmd", "/c", "(for /l %i in (1,1,1300) do @set /p=xxxxxxxx<nul) & echo.& echo done"};
// start /b leaves ping running once cmd has ended, holding the output pipe.
const std::vector<std::string> LEAVES_ONE_RUNNING = {
    "cmd", "/c", "start /b ping -n 20 127.0.0.1 >nul & echo started"};
#else
const std::vector<std::string> CHATTY = {"timeout", "5", "yes"};
const std::vector<std::string> LONG_LINE = {
    "sh", "-c", "head -c 10000 /dev/zero | tr '\\0' x; echo; echo done"};
const std::vector<std::string> LEAVES_ONE_RUNNING = {"sh", "-c", "sleep 20 & echo started $0", "x"};

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}
#endif

// A program that prints as fast as it can neither holds up the next one nor floods the log:
// lines are cut at MAX_OUTPUT_LINE, at most a few hundred a second are passed on, and what
// was dropped is said.
TEST(ChildProcesses, AChattyProgramIsCutShortAndHoldsUpNoOther) {
  ProgramOutput output;
  ChildProcesses children(output.sink());
  ASSERT_TRUE(children.start(CHATTY, {}));
  ASSERT_TRUE(children.start(LONG_LINE, {}));
  output.wait_for([](const std::string& line) {
    return line.ends_with("from one program") &&
           line.find("lines of programs' output dropped") != std::string::npos;
  });
  // The other program's end may come after the first drops are told (cmd under Wine on a busy
  // machine takes seconds over its loop), but it comes.
  const auto lines = output.wait_for([](const std::string& line) { return line == "done"; });
  EXPECT_NE(std::find(lines.begin(), lines.end(), "done"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(MAX_OUTPUT_LINE, 'x')), lines.end());
  for (const std::string& line : lines) EXPECT_LE(line.size(), MAX_OUTPUT_LINE);
  EXPECT_LT(lines.size(), 1000u);
}

// A program that leaves another running in the background ends; Gridlume then holds nothing
// for it (no descriptor, no thread), and the one in the background does not count against
// the limit.
TEST(ChildProcesses, AProgramLeftInTheBackgroundLeavesNothingOpen) {
  ProgramOutput output;
  ChildProcesses children(output.sink());
#ifndef _WIN32
  const std::size_t before = open_descriptors();
#endif
  for (int press = 0; press < 3 * ChildProcesses::MAX_RUNNING; ++press) {
    Status started = children.start(LEAVES_ONE_RUNNING, {});
    for (int tries = 0; !started && tries < 500; ++tries) {  // the last ones still ending
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      started = children.start(LEAVES_ONE_RUNNING, {});
    }
    ASSERT_TRUE(started) << started.error();
  }
#ifdef _WIN32
  ::system("taskkill /f /im ping.exe >nul 2>&1");
#else
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before; }))
      << open_descriptors() << " open, " << before << " before";
  ::system("pkill -f 'sleep 20' >/dev/null 2>&1");
#endif
}

#ifndef _WIN32
// A webhook whose server never answers holds up neither another host's request nor
// anything else, and the requests it left no room for are said in one line.
TEST(ActionRunner, ADeadWebhookHoldsUpNoOtherHostAndDropsAreSaidOnce) {
  testing::HttpRecorder silent(false), healthy;
  ProgramOutput failures;
  ActionRunner runner({nullptr, failures.sink()});
  const auto url = [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/hook"; };
  const auto set = std::make_shared<const ActionSet>(
      ActionSet{{{{0, 0}, ActionTrigger::Press, HttpAction{"GET", url(silent.port()), ""}},
                 {{0, 1}, ActionTrigger::Press, HttpAction{"GET", url(healthy.port()), ""}}},
                "Stage"});
  for (int press = 0; press < 40; ++press) runner.fire({set, 0, false});
  runner.fire({set, 1, false});
  EXPECT_TRUE(eventually([&] { return healthy.requests().size() == 1; }));
  const auto said = failures.wait_for([](const std::string& line) {
    return line.ends_with(" http requests not made: too many were waiting");
  });
  EXPECT_EQ(said.size(), 1u) << said.front();  // nobody answered yet: no time-out said
  EXPECT_EQ(silent.requests().size(), 1u) << "one at a time to a host";
}

// An OSC destination is looked up away from the action thread; what was fired meanwhile is
// sent once it is known, and a lookup that failed is said for each message and asked again
// for the next one.
TEST(OscDestinations, SendWhatWaitedForTheLookupAndAskAgainAfterAFailure) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string to = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  std::atomic<int> answers{0};
  OscDestinations destinations([&] { ++answers; });
  std::vector<std::string> failures;
  const LogSink failure = [&](const std::string& line) { failures.push_back(line); };
  destinations.send(to, {'a'}, "osc a: ", failure);
  destinations.send(to, {'b'}, "osc b: ", failure);
  ASSERT_TRUE(eventually([&] { return answers == 1; }));
  destinations.deliver_looked_up(failure);
  destinations.send(to, {'c'}, "osc c: ", failure);  // known now: sent at once
  std::string received;
  for (char byte; received.size() < 3 && ::recv(receiver, &byte, 1, 0) == 1;) received += byte;
  EXPECT_EQ(received, "abc");
  ::close(receiver);

  const std::string nowhere = "no such host:9000";
  destinations.send(nowhere, {'x'}, "osc x: ", failure);
  destinations.send(nowhere, {'y'}, "osc y: ", failure);
  ASSERT_TRUE(eventually([&] { return answers == 2; }));
  destinations.deliver_looked_up(failure);
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_TRUE(failures[0].starts_with("osc x: ")) << failures[0];
  EXPECT_TRUE(failures[1].starts_with("osc y: ")) << failures[1];
  destinations.send(nowhere, {'z'}, "osc z: ", failure);
  EXPECT_TRUE(eventually([&] { return answers == 3; })) << "asked again";
}

// On a Wayland session without X, that keys cannot be sent is said once, not for every key.
TEST(ActionRunner, KeysThatCannotBeSentHereAreSaidOnce) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  std::mutex mutex;
  std::condition_variable changed;
  bool marker = false;
  std::vector<std::string> failures;
  {
    ActionRunner runner({[&](std::span<const std::uint8_t>) {
                           std::lock_guard lock(mutex);
                           marker = true;
                           changed.notify_all();
                           return true;
                         },
                         [&](const std::string& line) {
                           std::lock_guard lock(mutex);
                           failures.push_back(line);
                         }});
    const auto set = std::make_shared<const ActionSet>(
        ActionSet{{{{0, 0}, ActionTrigger::Press, KeysAction{"ctrl+shift+m"}},
                   action_on(0, 0, ActionTrigger::Press)},
                  "Stage"});
    for (int press = 0; press < 3; ++press) runner.fire({set, 0, false});
    runner.fire({set, 1, false});  // after the keys, in order
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return marker; }));
  }
  ::unsetenv("WAYLAND_DISPLAY");
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(failures, std::vector<std::string>{
                          "action: keys ctrl+shift+m: keys cannot be sent on a Wayland session "
                          "without X"});
}
#endif

}  // namespace
}  // namespace gridlume
