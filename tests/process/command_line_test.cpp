/*
 * Follows a command line from typed arguments to the places its options end up. parse_command_line
 * turns the arguments into a CommandLine, and startup_arguments turns part of that back into
 * arguments for the start at login. A request to a running copy is encoded and framed, then
 * unframed, decoded and checked for expiry before a handler sees it. The autostart tests depend on
 * the platform: on Windows the command is parsed back into its arguments, elsewhere the text of
 * the desktop entry is compared.
 */
#include "process/command_line.h"

#include <gtest/gtest.h>

#include "process/autostart.h"
#include "process/single_instance.h"

#ifdef _WIN32
#include <windows.h>  // first: the other Windows headers need its definitions

#include <shellapi.h>

#include "base/wide_text.h"
#endif

namespace gridlume {
namespace {

TEST(CommandLine, OptionsAndTheirValues) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> preset;
    bool hidden = false, list = false;
    // Unset means --autostart was not given, which must stay distinct from an explicit off.
    std::optional<bool> autostart;
  };
  const std::optional<std::string> none;
  const std::optional<bool> unset;
  const Case cases[] = {
      {{}, none, false, false, unset},
      {{"--hidden"}, none, true, false, unset},
      {{"--preset", "Cold: blue"}, "Cold: blue", false, false, unset},
      {{"--preset=--hidden"}, "--hidden", false, false, unset},  // a name like an option
      {{"--preset", "שלום", "--hidden"}, "שלום", true, false, unset},
      {{"--list-presets"}, none, false, true, unset},
      {{"--autostart", "off"}, none, false, false, false},
      {{"--autostart=on"}, none, false, false, true},
  };
  for (const Case& test : cases) {
    const Result<CommandLine> line = parse_command_line(test.arguments);
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line.value().preset, test.preset);
    EXPECT_EQ(line.value().hidden, test.hidden);
    EXPECT_EQ(line.value().list_presets, test.list);
    EXPECT_EQ(line.value().autostart, test.autostart);
  }
  EXPECT_TRUE(parse_command_line({"--version"}).value().version);
  EXPECT_TRUE(parse_command_line({"--help"}).value().help);
}

// The arguments come back in a fixed order and with each value on its own, not as typed:
// --forward-port moves to the front, and --osc-send=studio.local:9000 becomes two arguments.
// --hidden and --preset are left out.
TEST(CommandLine, OptionsForOtherProgramsComeBackAsStartupArguments) {
  const Result<CommandLine> line =
      parse_command_line({"--osc-send=studio.local:9000", "--hidden", "--osc-listen", "9001",
                          "--forward-port", "loopMIDI Port", "--preset", "A"});
  ASSERT_TRUE(line) << line.error();
  // The inner parentheses keep the comma between host and port from splitting the macro's
  // arguments.
  EXPECT_EQ(line.value().osc_send, std::vector<OscEndpoint>{(OscEndpoint{"studio.local", 9000})});
  EXPECT_EQ(line.value().osc_listen, (OscEndpoint{"127.0.0.1", 9001}));
  EXPECT_EQ(startup_arguments(line.value()),
            (std::vector<std::string>{"--forward-port", "loopMIDI Port", "--osc-send",
                                      "studio.local:9000", "--osc-listen", "127.0.0.1:9001"}));
  EXPECT_EQ(startup_arguments(parse_command_line({"--no-forward"}).value()),
            std::vector<std::string>{"--no-forward"});
  EXPECT_TRUE(startup_arguments(parse_command_line({"--preset", "A"}).value()).empty());
}

// Every --osc-send target is kept (each gets every message), and the feedback port goes into
// the start at login like the other options.
TEST(CommandLine, SeveralOscTargetsAndAFeedbackPort) {
  const Result<CommandLine> line =
      parse_command_line({"--osc-send", "127.0.0.1:9000", "--feedback-port", "loopMIDI Port 2",
                          "--preset-buttons", "--osc-send=pd:9001"});
  ASSERT_TRUE(line) << line.error();
  // Targets keep their typed order, whichever of the two option forms each one used.
  EXPECT_EQ(line.value().osc_send, (std::vector<OscEndpoint>{{"127.0.0.1", 9000}, {"pd", 9001}}));
  EXPECT_EQ(
      startup_arguments(line.value()),
      (std::vector<std::string>{"--feedback-port", "loopMIDI Port 2", "--osc-send",
                                "127.0.0.1:9000", "--osc-send", "pd:9001", "--preset-buttons"}));
}

// Besides unknown options and missing or unwanted values, this covers a send target without a
// host, a listen address given as a host name, MIDI ports that belong to the controller or to
// Gridlume itself, and options that exclude each other, such as --quit beside --preset.
TEST(CommandLine, MistakesAreOneLineErrors) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"--preset"},
                                             {"--autostart", "maybe"},
                                             {"--hidden=yes"},
                                             {"hidden"},
                                             {"--osc-send", "9000"},
                                             {"--osc-listen", "example.com:9000"},
                                             {"--forward-port"},
                                             {"--forward-port", "APC mini mk2"},
                                             {"--forward-port", "Gridlume:apc_mini_input"},
                                             {"--forward-port", "Gridlume-01:Gridlume"},
                                             {"--forward-port=x", "--no-forward"},
                                             {"--feedback-port"},
                                             {"--preset-buttons=yes"},
                                             {"--feedback-port", "APC mini mk2"},
                                             {"--feedback-port", "Gridlume:Gridlume in"},
                                             {"--quit", "--preset", "A"},
                                             {"--quit", "--no-forward"}}) {
    const Result<CommandLine> line = parse_command_line(arguments);
    // The message reads the first argument, so no list above may be empty.
    ASSERT_FALSE(line) << arguments[0];
    EXPECT_EQ(line.error().find('\n'), std::string::npos);
  }
}

TEST(InstanceRequests, RoundTripAndStrangeFramesAreRefused) {
  // The text with a line break and a zero byte is built with its length, 5, because the literal
  // alone would end after three characters. An empty preset must also stay distinct from no
  // preset, and a deadline of 0 from no deadline.
  for (const InstanceRequest& request :
       {InstanceRequest{}, InstanceRequest{"Cold: blue", std::nullopt, std::nullopt},
        InstanceRequest{std::string("a\nb\0c", 5), 12345, 1'800'000'000'000},
        InstanceRequest{"", 0, std::nullopt}, InstanceRequest{std::nullopt, 1, 2},
        InstanceRequest{std::nullopt, 1, 2, true}}) {
    const std::string frame = instance_frame(encode_request(request));
    // An unfinished frame and an impossible one both give no payload; this flag tells them apart,
    // so a reader knows whether waiting for more bytes makes sense.
    bool refused = false;
    EXPECT_FALSE(complete_instance_frame(frame.substr(0, frame.size() - 1), refused))
        << "not whole yet";
    const auto payload = complete_instance_frame(frame, refused);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(refused);
    EXPECT_EQ(decode_request(*payload), request);
  }
  // A valid beginning does not carry the rest: "expires 12" still needs a command after it, and
  // "1x" is not accepted as 1.
  for (const char* strange :
       {"delete everything", "quit\n", "expires \nshow", "expires 1x\nshow",
        "expires 12\ndelete everything", "expires 12", "expires 12\nexpires-realtime x\nshow"})
    EXPECT_FALSE(decode_request(strange)) << strange;
  const std::string huge = "\xFF\xFF\xFF\x7F";  // far beyond the limit: not even allocated
  bool refused = false;
  EXPECT_FALSE(complete_instance_frame(huge, refused));
  EXPECT_TRUE(refused);
}

// A request that reaches the running copy after its start stopped waiting is not carried out:
// the start has already reported that it failed.
TEST(InstanceRequests, OnlyRequestsThatAreStillAwaitedAreCarriedOut) {
  int carried_out = 0;
  const InstanceHandler handler = [&](const InstanceRequest&) {
    ++carried_out;
    return InstanceAnswer();
  };
  // Keeps two outcomes apart: an empty text is the handler's default answer, while nullopt means
  // there is no answer at all.
  const auto answer_text = [&](const std::string& payload) -> std::optional<std::string> {
    if (const auto answer = answer_instance_request(payload, handler)) return answer->text;
    return std::nullopt;
  };
  // One reading serves all the requests. The 60 s margin outlasts a slow test run, and now - 1 has
  // already passed however fast it is.
  const std::int64_t now = steady_clock_ms();
  EXPECT_EQ(answer_text(encode_request({"A", now + 60'000, std::nullopt})), "");
  EXPECT_EQ(answer_text(encode_request({"A", std::nullopt, std::nullopt})), "");
  EXPECT_EQ(answer_text(encode_request({"A", now - 1, std::nullopt})), std::nullopt);
  // Unlike an expired request, an unreadable one is answered, though the handler is not called for
  // it either.
  EXPECT_EQ(answer_text("nonsense"), "not a request Gridlume knows");
  EXPECT_EQ(carried_out, 2);
}

// Both deadlines are judged by a clock both sides share: the real-time clock always, the
// steady clock only when the start's two clocks are as far apart as the copy's (a start in
// another time namespace has a steady clock of its own).
TEST(InstanceRequests, ExpiryIsJudgedByClocksBothSidesShare) {
  const std::int64_t steady = 5'000'000, realtime = 1'800'000'000'000;
  struct Case {
    const char* what;
    std::int64_t steady_shift;  // the start's steady clock against the copy's
    std::int64_t late;          // how long after its deadline the request arrives
    bool expired;
  };
  // In the third case the steady deadline is 2,001,000 and the copy's steady clock reads
  // 5,000,500, which alone would look long expired; real time still has 500 ms left, so the
  // request counts. In the last, the steady clock would allow almost another day, but real time is
  // 10 ms late.
  const Case cases[] = {
      {"on time", 0, -500, false},
      {"late", 0, 10, true},
      {"a start whose steady clock is 3000 s behind, on time", -3'000'000, -500, false},
      {"a start whose steady clock is a day ahead, on time", 86'400'000, -500, false},
      {"a start whose steady clock is a day ahead, late", 86'400'000, 10, true},
  };
  for (const Case& test : cases) {
    const InstanceRequest request{"A", steady + test.steady_shift + 1000, realtime + 1000};
    EXPECT_EQ(
        instance_request_expired(request, steady + 1000 + test.late, realtime + 1000 + test.late),
        test.expired)
        << test.what;
  }
  // The wall clock set back after sending: the steady clock still says late.
  const InstanceRequest request{"A", steady + 1000, realtime + 1000};
  // Steady time is 10 ms past the deadline while real time still has 490 ms left. The distance
  // between the clocks has changed by only 500 ms, which must be small enough for the steady clock
  // to count as shared.
  EXPECT_TRUE(instance_request_expired(request, steady + 1010, realtime + 1010 - 500));
}

#ifdef _WIN32
// Windows' own parser reads the Run key's command back into the same arguments.
TEST(Autostart, TheRunCommandParsesBackIntoTheSameArguments) {
  // These are the hard cases of Windows quoting: quotes inside an argument with spaces, a
  // backslash at the end that could escape a closing quote, backslashes right before a quote, and
  // an empty argument that vanishes unless it is quoted.
  const std::vector<std::string> arguments = {
      "--forward-port", "loopMIDI \"Port\" 1", "--osc-send", "C:\\end\\", "a\\\\\"b", ""};
  const std::wstring program = L"C:\\Program Files\\Grid lume\\gridlume.exe";
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(autostart_command(program, arguments).c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::wstring> back(parsed, parsed + count);
  // The array and its strings are one block, so they are copied into back before this frees them
  // all.
  LocalFree(parsed);
  // autostart_command adds --hidden itself, ahead of the caller's arguments.
  std::vector<std::wstring> expected = {program, L"--hidden"};
  for (const std::string& argument : arguments) expected.push_back(to_utf16(argument));
  EXPECT_EQ(back, expected);
}
#else
TEST(Autostart, TheEntryStartsThisProgramHiddenWhateverItsPath) {
  // Two layers of escaping apply, first quoting for Exec, then the entry's own string escapes,
  // which double each backslash. So $ becomes \$ and then \\$, a single backslash ends up as four,
  // and % is written as %%.
  const std::string entry =
      autostart_desktop_entry("/opt/my \"apps\"/$HOME/100%/grid\\lume").value();
  EXPECT_NE(
      entry.find("\nExec=\"/opt/my \\\\\"apps\\\\\"/\\\\$HOME/100%%/grid\\\\\\\\lume\" --hidden\n"),
      std::string::npos)
      << entry;
  // Searching backwards from position 0 can match only at the very start, where the group header
  // has to be.
  EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
  EXPECT_NE(autostart_desktop_entry("/usr/bin/gridlume", {"--forward-port", "Loop $1"})
                .value()
                .find("\nExec=\"/usr/bin/gridlume\" --hidden \"--forward-port\" \"Loop \\\\$1\"\n"),
            std::string::npos);
}

// What a desktop entry cannot hold is refused, never written as a broken entry.
TEST(Autostart, LineBreaksAndNonUtf8AreRefused) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--forward-port", "a\nb"}, {"--osc-send", "h\r:9"}, {"--forward-port", "\xFF\xFE"}}) {
    const Result<std::string> entry = autostart_desktop_entry("/usr/bin/gridlume", arguments);
    ASSERT_FALSE(entry) << arguments[1];
    // The refused argument may itself hold a line break, so an error that quoted it raw would fail
    // here.
    EXPECT_EQ(entry.error().find('\n'), std::string::npos);
  }
  // The program's path is held to the same rule as the arguments, while valid UTF-8 beyond ASCII
  // passes in both.
  EXPECT_FALSE(autostart_desktop_entry("/opt/new\nline/gridlume"));
  EXPECT_TRUE(autostart_desktop_entry("/opt/Grüße/gridlume", {"--forward-port", "Schlagzeug ü"}));
}
#endif

}  // namespace
}  // namespace gridlume
