/*
 * Checks the OSC layer at three depths: parsing and encoding alone, commands carried out on a
 * SharedState in this process, and real UDP sockets on loopback. Incoming packets are mostly built
 * with oscpack's writer, or as raw bytes where no writer would produce them, and go through the
 * decoder or straight to the packet handler. Outgoing packets are read back with oscpack's reader,
 * so the two directions are checked against the library and not against each other. The socket
 * tests connect one state's output to another state's input; the work happens on other threads
 * there, so they poll for results, and they need a temporary data home before a preset is applied.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "base/osc_endpoint.h"
#include "osc/osc_input.h"
#include "osc/osc_messages.h"
#include "osc/osc_output.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

// A packet as another program would send it.
template <class Write>
OscPacket packet(Write&& write, std::size_t capacity = 1024) {
  // The stream writes into the buffer's own memory, so the buffer starts at full capacity and is
  // cut to the written size afterwards. oscpack throws when a packet needs more than the capacity.
  OscPacket buffer(capacity);
  osc::OutboundPacketStream stream(buffer.data(), buffer.size());
  write(stream);
  buffer.resize(stream.Size());
  return buffer;
}

// The C++ type of each argument picks its OSC type tag: int gives i, float f, bool T or F, and a C
// string s. So 2, 2.0f and true make different packets, which the decoder cases below rely on.
OscPacket message(const char* address, auto... arguments) {
  return packet([&](osc::OutboundPacketStream& out) {
    out << osc::BeginMessage(address);
    (void)(out << ... << arguments);
    out << osc::EndMessage;
  });
}

TEST(OscEndpoints, DestinationsAndListenAddresses) {
  EXPECT_EQ(parse_osc_destination("localhost:9000").value(), (OscEndpoint{"localhost", 9000}));
  EXPECT_EQ(parse_osc_destination("192.168.1.20:53000").value(),
            (OscEndpoint{"192.168.1.20", 53000}));
  // A port alone means loopback; listening on other addresses has to be asked for by number.
  EXPECT_EQ(parse_osc_listen("9001").value(), (OscEndpoint{"127.0.0.1", 9001}));
  EXPECT_EQ(parse_osc_listen("0.0.0.0:9001").value(), (OscEndpoint{"0.0.0.0", 9001}));
  // Each entry breaks one rule: no port, an empty host, an empty port, ports just outside 1 to
  // 65535, a port with a letter, a space in the host, and a bracketed IPv6 address.
  for (const char* wrong :
       {"9000", ":9000", "host:", "host:0", "host:65536", "host:9x", "a b:1", "[::1]:9000"})
    EXPECT_FALSE(parse_osc_destination(wrong)) << wrong;
  // Stricter than a destination: the address must be four numbers from 0 to 255, so even the name
  // localhost is refused, as are three parts, five parts and 256.
  for (const char* wrong : {"0", "70000", "localhost:9000", "1.2.3:9000", "1.2.3.256:9000",
                            "1.2.3.4.5:9000", ":9000", "9000:"})
    EXPECT_FALSE(parse_osc_listen(wrong)) << wrong;
}

TEST(OscEndpoints, OnlyLoopbackMaySendToALoopbackListener) {
  const std::uint32_t loopback = 0x7F000001, other_loopback = 0x7F000102, lan = 0xC0A80114;
  EXPECT_TRUE(osc_source_allowed(loopback, loopback));
  EXPECT_TRUE(osc_source_allowed(loopback, other_loopback));
  EXPECT_FALSE(osc_source_allowed(loopback, lan));
  EXPECT_TRUE(osc_source_allowed(0, lan));  // bound to every address: anyone, as documented
  EXPECT_TRUE(osc_source_allowed(lan, lan));
}

// Fields not set here keep OscCommand's defaults, so a decoded command is expected to leave the
// fields it does not use untouched.
OscCommand command(OscCommand::Kind kind, int row = 0, int col = 0) {
  OscCommand made;
  made.kind = kind;
  made.row = row;
  made.col = col;
  return made;
}

OscCommand preset_command(const std::string& name) {
  OscCommand made = command(OscCommand::Kind::ApplyPreset);
  made.preset = name;
  return made;
}

OscCommand lit_command(int row, int col, bool lit) {
  OscCommand made = command(OscCommand::Kind::SetLit, row, col);
  made.lit = lit;
  return made;
}

// Track and scene buttons share one numbering with the scenes after the tracks: track 0 is button
// 0, and scene 7 is button 8 + 7 = 15.
OscCommand button_command(int button, std::uint8_t value) {
  OscCommand made = command(OscCommand::Kind::ButtonLed);
  made.button = button;
  made.value = value;
  return made;
}

TEST(OscMessages, CommandsAreDecodedAndEverythingElseIsDroppedWithAReason) {
  using Kind = OscCommand::Kind;
  // What one packet must give: its commands in packet order, and how many reasons for dropping
  // something. The wording of the reasons is checked in other tests.
  struct Case {
    const char* what;
    OscPacket bytes;
    std::vector<OscCommand> commands;
    std::size_t problems;
  };
  // The unknown message stands between two good ones, to show that it costs one problem and
  // neither of its neighbours.
  const OscPacket bundle = packet([](osc::OutboundPacketStream& out) {
    out << osc::BeginBundleImmediate << osc::BeginMessage("/gridlume/press") << 1 << 2
        << osc::EndMessage << osc::BeginMessage("/gridlume/nothing") << osc::EndMessage
        << osc::BeginMessage("/gridlume/release") << 1 << 2 << osc::EndMessage << osc::EndBundle;
  });
  // An element size of 2^32 - 4 once made the decoder loop for ever.
  OscPacket endless{'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
  // Growing to 16 bytes adds eight zero bytes as the bundle's time tag; the element size follows.
  // Read as a signed 32-bit number that size is -4, which cancels the 4 bytes of the size field
  // itself, so a step to the next element would stay where it is.
  endless.resize(16);
  for (const char byte : {'\xFF', '\xFF', '\xFF', '\xFC', '\0', '\0', '\0', '\0'})
    endless.push_back(byte);
  // The whole packet is 28 bytes: 16 for the address, 4 for the type tags and 8 for two ints. Cut
  // to 24, the tags still promise two ints but the data holds one.
  OscPacket truncated = message("/gridlume/press", 1, 2);
  truncated.resize(truncated.size() - 4);
  // Four zero bytes more keep the length a multiple of four, so a check of the size alone would
  // not notice them; the end of the arguments has to be compared with the end of the packet.
  OscPacket trailing = message("/gridlume/press", 1, 2);
  trailing.resize(trailing.size() + 4);
  OscPacket trailing_after_string = message("/gridlume/preset", "Cold");
  trailing_after_string.insert(trailing_after_string.end(), {'x', 'y', 'z', '\0'});
  // The decoder takes padding that is not zeros, and anything after an empty type tag string.
  OscPacket padded_with_bytes = message("/gridlume/sync");
  // The address has 14 characters, so index 14 is its closing zero and index 15 its single padding
  // byte. That one is overwritten, and the closing zero stays.
  padded_with_bytes[15] = '/';
  padded_with_bytes.insert(padded_with_bytes.end(), {',', '\0', '\0', '\0'});
  OscPacket after_empty_tags = message("/gridlume/sync");
  after_empty_tags.resize(16);  // its own type tags replaced
  after_empty_tags.insert(after_empty_tags.end(), {',', '\0', 'x', 'y', 'z', '\0', '\0', '1'});
  // Limits are tested from both sides: row 7 passes and 8 does not, column 0 passes and -1 does
  // not, scene 7 passes and 8 does not. A message that is dropped gives no command and exactly one
  // problem, also when several things about it are odd.
  const Case cases[] = {
      {"preset", message("/gridlume/preset", "Cold: blue"), {preset_command("Cold: blue")}, 0},
      {"press", message("/gridlume/press", 0, 7), {command(Kind::Press, 0, 7)}, 0},
      {"release", message("/gridlume/release", 7, 0), {command(Kind::Release, 7, 0)}, 0},
      {"bundle", bundle, {command(Kind::Press, 1, 2), command(Kind::Release, 1, 2)}, 1},
      // Pure Data and TouchOSC send numbers as floats: whole ones are taken.
      {"floats", message("/gridlume/press", 1.0f, 2.0f), {command(Kind::Press, 1, 2)}, 0},
      {"a fraction", message("/gridlume/press", 1.5f, 2.0f), {}, 1},
      {"sync", message("/gridlume/sync"), {command(Kind::Sync)}, 0},
      {"sync with an argument", message("/gridlume/sync", 1), {}, 1},
      {"lit", message("/gridlume/lit", 2, 3, 1), {lit_command(2, 3, true)}, 0},
      {"lit as float", message("/gridlume/lit", 2.0f, 3, 0.0f), {lit_command(2, 3, false)}, 0},
      {"lit as T", message("/gridlume/lit", 0, 0, true), {lit_command(0, 0, true)}, 0},
      {"lit 2", message("/gridlume/lit", 0, 0, 2), {}, 1},
      {"track", message("/gridlume/track", 0, 2), {button_command(0, 2)}, 0},
      {"scene", message("/gridlume/scene", 7.0f, false), {button_command(15, 0)}, 0},
      {"scene 8", message("/gridlume/scene", 8, 1), {}, 1},
      {"colour of 256", message("/gridlume/color", 0, 0, 256, 0, 0), {}, 1},
      {"one int", message("/gridlume/press", 1), {}, 1},
      {"preset as int", message("/gridlume/preset", 3), {}, 1},
      {"row 8", message("/gridlume/press", 8, 0), {}, 1},
      {"column -1", message("/gridlume/release", 0, -1), {}, 1},
      {"unknown", message("/gridlume/pad", 1, 2, 1), {}, 1},
      {"truncated", truncated, {}, 1},
      {"bytes after the arguments", trailing, {}, 1},
      {"bytes after a string", trailing_after_string, {}, 1},
      {"padding that is not zeros", padded_with_bytes, {}, 1},
      {"bytes after empty type tags", after_empty_tags, {}, 1},
      {"endless bundle", endless, {}, 1},
      // A blob's size once made the decoder read past the packet.
      {"blob", {'/', 'a', '\0', '\0', ',', 'b', '\0', '\0', '\x7F', '\0', '\0', '\0'}, {}, 1},
      // … also behind an address with a zero that the decoder does not take for its end.
      {"hidden blob",
       {'a', 'b', '\0', 'c', 'd', '\0', '\0', '\0', ',', 'b', '\0', '\0', '\x7F', '\0', '\0', '\0'},
       {},
       1},
      {"not OSC", OscPacket{'h', 'e', 'l', 'l', 'o'}, {}, 1},
      {"empty", OscPacket{}, {}, 1},
  };
  // Kept out of the table because command() does not set a colour. The arguments mix ints with a
  // float, and 255 is the largest value taken, next to the 256 refused above.
  OscCommand color = command(Kind::SetColor, 1, 2);
  color.color = {255, 128, 0};
  const DecodedOsc colored = decode_osc_packet(message("/gridlume/color", 1, 2, 255, 128.0f, 0));
  EXPECT_EQ(colored.commands, std::vector<OscCommand>{color});
  for (const Case& test : cases) {
    const DecodedOsc decoded = decode_osc_packet(test.bytes);
    EXPECT_EQ(decoded.commands, test.commands) << test.what;
    EXPECT_EQ(decoded.problems.size(), test.problems) << test.what;
  }
}

TEST(OscMessages, AChangeIsSentAsThePresetThenEachPad) {
  // One preset and two pads make 1 + 2 = 3 packets; the empty last field means that no fader or
  // button moved.
  const PadStateChange change{"Warm", {{0, 1, true}, {7, 7, false}}, std::nullopt};
  const std::vector<OscPacket> packets = encode_pad_state_change(change);
  ASSERT_EQ(packets.size(), 3u);
  // The reader keeps pointers into the packet's bytes and copies nothing, so the packets must
  // outlive it. The ReceivedPacket in between may be a temporary.
  const osc::ReceivedMessage preset(osc::ReceivedPacket(packets[0].data(), packets[0].size()));
  EXPECT_STREQ(preset.AddressPattern(), "/gridlume/preset");
  EXPECT_STREQ(preset.ArgumentsBegin()->AsString(), "Warm");
  for (std::size_t i = 1; i < packets.size(); ++i) {
    const osc::ReceivedMessage pad(osc::ReceivedPacket(packets[i].data(), packets[i].size()));
    EXPECT_STREQ(pad.AddressPattern(), "/gridlume/pad");
    osc::int32 row, col, lit;
    // Extracting is strict: oscpack throws if an argument is missing, is not an int32, or is left
    // over at EndMessage. This line therefore also checks the message's form.
    pad.ArgumentStream() >> row >> col >> lit >> osc::EndMessage;
    EXPECT_EQ((PadState{std::uint8_t(row), std::uint8_t(col), lit == 1}), change.pads[i - 1]);
  }
}

TEST(OscMessages, TheControllersOtherControlsAreSentAsTheyMove) {
  using Kind = ControlMessage::Kind;
  // Shift is the one control here without an index: its 0 is left out of the message and only the
  // value 1 is sent.
  const std::pair<ControlMessage, std::string> cases[] = {
      {{Kind::Fader, 8, 127}, "/gridlume/fader 8 127"},
      {{Kind::Track, 0, 1}, "/gridlume/track 0 1"},
      {{Kind::Scene, 7, 0}, "/gridlume/scene 7 0"},
      {{Kind::Shift, 0, 1}, "/gridlume/shift 1"},
  };
  for (const auto& [control, expected] : cases) {
    const std::vector<OscPacket> packets = encode_pad_state_change({std::nullopt, {}, control});
    ASSERT_EQ(packets.size(), 1u);
    const osc::ReceivedMessage sent(osc::ReceivedPacket(packets[0].data(), packets[0].size()));
    // Rebuilds the message as text, address first and then each argument after a space, so one
    // comparison covers address, count, order and values.
    std::string text = sent.AddressPattern();
    for (auto argument = sent.ArgumentsBegin(); argument != sent.ArgumentsEnd(); ++argument)
      text.append(" ").append(std::to_string(argument->AsInt32()));
    EXPECT_EQ(text, expected);
  }
}

// The lists --help prints are the messages that are sent and taken, with as many arguments.
TEST(OscMessages, TheListsAreWhatIsSentAndTaken) {
  using Kind = ControlMessage::Kind;
  // This change yields both the preset and the pad message; the loop below adds one message for
  // each kind of control. A new kind of ControlMessage must be added to that loop, or its listed
  // form will have no counterpart here.
  std::vector<OscPacket> sent = encode_pad_state_change({"Warm", {{0, 1, true}}, std::nullopt});
  for (const Kind kind : {Kind::Fader, Kind::Track, Kind::Scene, Kind::Shift})
    for (OscPacket& packet :
         encode_pad_state_change({std::nullopt, {}, ControlMessage{kind, 0, 1}}))
      sent.push_back(std::move(packet));
  std::set<std::string> sent_forms;
  for (const OscPacket& packet : sent) {
    const osc::ReceivedMessage message(osc::ReceivedPacket(packet.data(), packet.size()));
    // The key is the address with the number of arguments behind it: a pad message with row,
    // column and state becomes /gridlume/pad/3.
    sent_forms.insert(std::string(message.AddressPattern()) + "/" +
                      std::to_string(message.ArgumentCount()));
  }
  std::set<std::string> listed_forms;
  for (const OscMessageForm& form : OSC_SENT) {
    const std::string arguments = form.arguments;
    // One word stands for one argument, so the count is the spaces plus one: two spaces mean three
    // arguments. The empty text is handled apart, as it would otherwise count as one.
    const auto words =
        arguments.empty() ? 0 : std::count(arguments.begin(), arguments.end(), ' ') + 1;
    listed_forms.insert(std::string(form.address) + "/" + std::to_string(words));
  }
  EXPECT_EQ(sent_forms, listed_forms);

  // The addresses are sent without arguments, so a command may well be refused for lacking them.
  // What must not come back is the reason that means the address itself is unknown.
  for (const OscMessageForm& form : OSC_TAKEN) {
    for (const std::string& problem : decode_osc_packet(message(form.address)).problems)
      EXPECT_FALSE(problem.starts_with("no command")) << form.address;
  }
  // Pins the wording the loop above searches for. If the text of this reason changed, that loop
  // would pass whatever the decoder did.
  EXPECT_EQ(decode_osc_packet(message("/gridlume/unlisted")).problems,
            std::vector<std::string>{"no command /gridlume/unlisted"});
}

#ifdef GRIDLUME_README
// Tests the first character of the arguments, so the pointer must not be null. A form without
// arguments gets no trailing space, which would not match the README.
std::string form_text(const OscMessageForm& form) {
  return *form.arguments ? std::string(form.address) + " " + form.arguments : form.address;
}

// The README's OSC section names the same messages, in its lists of what Gridlume sends (after
// "Gridlume sends OSC") and takes (after "It takes OSC").
TEST(OscMessages, TheReadmeListsTheSameMessages) {
  std::ifstream file(GRIDLUME_README);
  ASSERT_TRUE(file) << GRIDLUME_README;
  std::set<std::string> sent, taken;
  // Points to the set now being filled, and is null outside the two parts of interest. in_list
  // tells whether the first bullet has been seen, so a blank line between the introduction and its
  // list does not end the search.
  std::set<std::string>* forms = nullptr;
  bool in_list = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("Gridlume sends OSC")) forms = &sent, in_list = false;
    if (line.starts_with("It takes OSC")) forms = &taken, in_list = false;
    if (forms && line.starts_with("- ")) in_list = true;
    if (forms && in_list && line.empty()) forms = nullptr;  // the list ended
    if (!in_list) continue;
    // forms is tested as well because in_list stays true after a list has ended, until the next
    // introduction resets it. One line may hold several forms.
    for (std::size_t at = 0; forms && (at = line.find("`/gridlume/", at)) != std::string::npos;) {
      const std::size_t end = line.find('`', at + 1);
      // Takes the text between the two backticks, arguments included. The search then goes on
      // behind the closing one, so that it is not mistaken for the start of another form.
      forms->insert(line.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  }
  std::set<std::string> listed_sent, listed_taken;
  for (const OscMessageForm& form : OSC_SENT) listed_sent.insert(form_text(form));
  for (const OscMessageForm& form : OSC_TAKEN) listed_taken.insert(form_text(form));
  EXPECT_EQ(sent, listed_sent);
  EXPECT_EQ(taken, listed_taken);
}
#endif

TEST(OscInputHandler, PressesActAsTheControllerAndProblemsAreTold) {
  SharedState state{InitialState{}};
  const PadCell cell[] = {{2, 3}};
  // In momentary mode a pad is lit while it is held, so press and release each show in the lit
  // state.
  state.engine().set_modes(cell, PadMode::momentary());
  std::vector<std::string> log;
  const LogSink sink = [&](const std::string& line) { log.push_back(line); };
  handle_osc_packet(state, message("/gridlume/press", 2, 3), sink);
  EXPECT_TRUE(state.engine().grid_snapshot().lit[2][3]);
  handle_osc_packet(state, message("/gridlume/release", 2, 3), sink);
  EXPECT_FALSE(state.engine().grid_snapshot().lit[2][3]);
  EXPECT_TRUE(log.empty());
  handle_osc_packet(state, message("/gridlume/preset", "Nowhere"), sink);
  handle_osc_packet(state, message("/gridlume/press", 9, 9), sink);
  // The two problems arise at different steps. The unknown preset is a well-formed command that
  // fails when it is carried out; row 9 is already refused by the decoder and is therefore told as
  // dropped, with the address.
  EXPECT_EQ(log,
            (std::vector<std::string>{"osc: no preset is named 'Nowhere'",
                                      "osc: dropped: /gridlume/press: no pad at row 9, column 9"}));
}

// The other commands: feedback, colours and button LEDs act as from MIDI; a sync answers the
// listeners (the --osc-send targets) with the preset and all 64 states, and nobody else.
TEST(OscInputHandler, FeedbackColoursButtonsAndSync) {
  InitialState initial;
  initial.grid.pads[0][0].mode = PadMode::toggle();
  initial.active_preset = "Warm";
  SharedState state{initial};
  // The recorders are handed over to the engine, so the test shares the lists they write to. One
  // holds what goes to the controller, the other what goes to the MIDI forward output.
  const auto leds = std::make_shared<testing::SentMessages>();
  const auto forwarded = std::make_shared<testing::SentMessages>();
  state.engine().outputs().set_link(testing::recording_link(leds));
  state.engine().outputs().set_forward(std::make_unique<testing::RecordingOutput>(forwarded));
  struct Recorder : PadStateListener {
    std::vector<PadStateChange> changes;
    void pads_changed(const PadStateChange& change) noexcept override { changes.push_back(change); }
  };
  const auto listener = std::make_shared<Recorder>();
  state.engine().outputs().add_listener(listener);
  std::vector<std::string> log;
  const LogSink sink = [&](const std::string& line) { log.push_back(line); };

  handle_osc_packet(state, message("/gridlume/lit", 0, 0, true), sink);
  EXPECT_TRUE(state.engine().grid_snapshot().lit[0][0]);
  handle_osc_packet(state, message("/gridlume/color", 7.0f, 7, 10, 20, 30), sink);
  EXPECT_EQ(state.engine().grid_snapshot().pads[7][7].color, (PadColor{10, 20, 30}));
  handle_osc_packet(state, message("/gridlume/scene", 1, 2), sink);
  const auto sent = leds->take();
  ASSERT_FALSE(sent.empty());
  // Scene button 1 is note 113, with the given value 2 as its velocity. Only the last message is
  // compared, as the commands before it may have sent some of their own over the same link.
  EXPECT_EQ(sent.back(), (MidiMessage{0x90, 113, 2}));
  EXPECT_TRUE(log.empty());

  // Drops what the earlier commands caused, so that the counts below belong to the sync alone.
  listener->changes.clear();
  forwarded->take();
  handle_osc_packet(state, message("/gridlume/sync"), sink);
  // The answer is a single change carrying the preset and the 64 pads together, starting at pad
  // (0, 0), which the first command lit.
  ASSERT_EQ(listener->changes.size(), 1u);
  EXPECT_EQ(listener->changes[0].applied_preset, "Warm");
  EXPECT_EQ(listener->changes[0].pads.size(), std::size_t(PAD_COUNT));
  EXPECT_EQ(listener->changes[0].pads[0], (PadState{0, 0, true}));
  EXPECT_TRUE(forwarded->take().empty()) << "a sync is OSC's own";

  // The same states for the other audience: one note for each pad goes to the forward output,
  // while the listener stays at the one change it got from the sync.
  state.send_all_states(PadEngine::Audience::ForwardOutput);
  const auto notes = forwarded->take();
  EXPECT_EQ(notes.size(), std::size_t(PAD_COUNT));
  EXPECT_EQ(notes.front(), (MidiMessage{0x90, 0x38, 0x7F}));
  EXPECT_EQ(listener->changes.size(), 1u) << "a MIDI peer's sync is its own";
}

// Polls every 10 ms, up to 500 times, so it gives up after about five seconds and returns as soon
// as the condition holds. The condition runs on the test's thread while other threads work.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Two programs on loopback: one sends its pad states, the other takes commands, each on its
// own thread. The preset applied on the first is applied on the second, and a press sent by
// a third arrives.
// Listens on the first free port from a random start.
std::unique_ptr<OscInput> listen_somewhere(std::shared_ptr<SharedState> state,
                                           std::uint16_t& port) {
  // Starts between 24000 and 43999 and moves up by one whenever the input cannot start. The port
  // is counted in the caller's variable, so on return it holds the one in use, which the senders
  // need.
  for (port = static_cast<std::uint16_t>(24000 + std::rand() % 20000);; ++port) {
    if (auto started = OscInput::start(state, {"127.0.0.1", port}))
      return std::move(started).value();
  }
}

// Two programs on loopback: one sends its pad states, the other takes commands, each on its
// own thread. The preset applied on the first is applied on the second, and a press sent by
// a third arrives.
TEST(OscSockets, StatesGoOutAndCommandsComeInOnLoopback) {
  testing::TempDataHome home;  // applying a preset records its name
  PadGrid grid;
  grid.pads[0][0] = {PadMode::toggle(), {1, 2, 3}};
  const Preset preset = Preset::from_grid("Shared", grid);
  auto sender = std::make_shared<SharedState>(InitialState{});
  // Only the preset's name travels over OSC, so the receiver needs a preset of that name in its
  // own list; the sender's list can stay empty because it applies the object directly.
  auto receiver = std::make_shared<SharedState>(InitialState{{preset}, std::nullopt, PadGrid{}});
  std::uint16_t port = 0;
  const std::unique_ptr<OscInput> input = listen_somewhere(receiver, port);
  sender->engine().outputs().add_listener(
      std::make_shared<OscOutput>(OscEndpoint{"localhost", port}));
  sender->presets().apply(preset);
  EXPECT_TRUE(eventually([&] { return receiver->presets().active() == "Shared"; }));

  OscPacket press = message("/gridlume/press", 0, 0);
  // By numbers: a name would be looked up outside the output's lock, racing with its lookup.
  UdpTransmitSocket(IpEndpointName(127, 0, 0, 1, port)).Send(press.data(), press.size());
  // The sender's own pad states cannot have lit this pad: they arrive as /gridlume/pad, which is
  // not a command that the input takes.
  EXPECT_TRUE(eventually([&] { return receiver->engine().grid_snapshot().lit[0][0]; }));
}

// A packet far beyond 4 KiB (a long preset name) is taken whole.
TEST(OscSockets, LargePacketsAreTakenWhole) {
  testing::TempDataHome home;
  const std::string long_name(10 * 1024, 'n');
  auto receiver = std::make_shared<SharedState>(
      InitialState{{Preset::from_grid(long_name, PadGrid{})}, std::nullopt, PadGrid{}});
  std::uint16_t port = 0;
  const std::unique_ptr<OscInput> input = listen_somewhere(receiver, port);
  // The default 1024 bytes would be too few. Around the 10240 characters come 20 bytes of address,
  // 4 of type tags and 4 for the closing zero with padding: 10268 in all, within the 10304
  // reserved.
  const OscPacket preset = packet(
      [&](osc::OutboundPacketStream& out) {
        out << osc::BeginMessage("/gridlume/preset") << long_name.c_str() << osc::EndMessage;
      },
      long_name.size() + 64);
  UdpTransmitSocket(IpEndpointName(127, 0, 0, 1, port)).Send(preset.data(), preset.size());
  EXPECT_TRUE(eventually([&] { return receiver->presets().active() == long_name; }));
}

// A receiver that was down (its port refused what was sent meanwhile) gets every change sent
// after it is back: the refusal never costs a later message.
TEST(OscSockets, AReceiverThatWasDownMissesOnlyWhatWasSentMeanwhile) {
  testing::TempDataHome home;
  std::vector<Preset> presets;
  for (const char* name : {"One", "Two", "Three"}) presets.push_back(Preset::from_grid(name, {}));
  auto sender = std::make_shared<SharedState>(InitialState{});
  auto receiver = std::make_shared<SharedState>(InitialState{presets, std::nullopt, PadGrid{}});
  std::uint16_t port = 0;
  std::unique_ptr<OscInput> input = listen_somewhere(receiver, port);
  sender->engine().outputs().add_listener(
      std::make_shared<OscOutput>(OscEndpoint{"127.0.0.1", port}));
  sender->presets().apply(presets[0]);
  ASSERT_TRUE(eventually([&] { return receiver->presets().active() == "One"; }));

  // Destroying the input frees the port. On a connected UDP socket such a refusal is reported by a
  // later call, so it could be the following send that fails, although the receiver is back by
  // then.
  input.reset();
  sender->presets().apply(presets[1]);  // refused: nobody listens
  // Gives the output time to send the second preset while the port is still closed; otherwise it
  // could reach the restarted input.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Must be the same port as before, because the output keeps its destination. The result holds
  // the new input and has to live until the end of the test.
  auto started = OscInput::start(receiver, {"127.0.0.1", port});
  ASSERT_TRUE(started) << started.error();
  sender->presets().apply(presets[2]);
  EXPECT_TRUE(eventually([&] { return receiver->presets().active() == "Three"; }));
}

// A host that cannot be found is looked up once when the output starts and told once, not
// again for each of the changes that follow.
TEST(OscSockets, AHostThatCannotBeFoundIsLookedUpOnceAndToldOnce) {
  std::atomic<int> lookups{0};
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  {
    // The second argument collects log lines and the third replaces the name lookup, so the test
    // asks no name server. Both may be called from the output's thread, hence the mutex and the
    // atomic counter.
    OscOutput output(
        OscEndpoint{"nowhere.invalid", 9000},
        [&](const std::string& line) {
          std::lock_guard lock(lines_mutex);
          lines.push_back(line);
        },
        [&](const OscEndpoint& destination) -> Result<std::uint32_t> {
          ++lookups;
          return fail("cannot find the host '" + destination.host + "'");
        });
    // The pauses after changes 0, 50, 100 and 150 let the output work through the changes in
    // several rounds. Sent in one burst they might be handled together, and a repeated lookup
    // could go unseen.
    for (int change = 0; change < 200; ++change) {
      output.pads_changed({std::nullopt, {{0, 0, change % 2 == 0}}, std::nullopt});
      if (change % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(lookups.load(), 1);
  // Read without the mutex: the inner scope has destroyed the output, which must have ended its
  // thread by then.
  EXPECT_EQ(lines, std::vector<std::string>{"osc: cannot find the host 'nowhere.invalid'"});
}

TEST(RateLimitedLog, OneLineAnIntervalAtMost) {
  std::vector<std::string> lines;
  RateLimitedLog log([&](const std::string& line) { lines.push_back(line); },
                     std::chrono::milliseconds(50));
  log("first");
  // Falls within the 50 ms after the first line and is lost, not held back: it does not appear
  // later, when the interval is over.
  log("dropped");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  log("second");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace gridlume
