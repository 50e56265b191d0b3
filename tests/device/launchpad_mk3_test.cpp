// The Launchpad Mini MK3 and Launchpad X on the wire, and which model a port is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/controller_profile.h"
#include "device/device_link.h"
#include "support/fake_midi_service.h"
#include "support/fakes.h"

namespace gridlume {
namespace {

// Tests below take the address of what these accessors return and compare it with the profile a
// port is matched to, so an accessor has to return the same object on every call.
const ControllerProfile& mini = launchpad_mini_mk3_profile();
const ControllerProfile& x = launchpad_x_profile();

// Runs send against a recording output and returns what it sent. The output and this function
// share one SentMessages, so the messages can be taken after send has returned.
std::vector<MidiMessage> sent_by(const std::function<void(MidiOutput&)>& send) {
  const auto sent = std::make_shared<testing::SentMessages>();
  testing::RecordingOutput output(sent);
  send(output);
  return sent->take();
}

TEST(ControllerPorts, TheMidiInterfaceOfEachModelAndNeverItsDawInterface) {
  const std::pair<std::string, const ControllerProfile*> cases[] = {
      {"APC mini mk2:midi_out", &apc_mini_mk2_profile()},
      {"MIDIIN2 (APC mini mk2)", &apc_mini_mk2_profile()},
      // Linux, kernels from 5.13 (port names cut at 31 characters), and older ones
      {"Launchpad X:Launchpad X LPX MIDI In 28:1", &x},
      {"Launchpad X:Launchpad X LPX DAW In 28:0", nullptr},
      {"Launchpad Mini MK3:Launchpad Mini MK3 LPMiniMK3 MI", &mini},
      {"Launchpad Mini MK3:Launchpad Mini MK3 LPMiniMK3 DA", nullptr},
      {"Launchpad X:Launchpad X MIDI 2", &x},
      {"Launchpad X:Launchpad X MIDI 1", nullptr},
      // Windows: the bare first port is the DAW interface
      {"MIDIIN2 (LPX MIDI)", &x},
      {"MIDIOUT2 (LPMiniMK3 MIDI)", &mini},
      {"LPX MIDI", nullptr},
      {"2- LPX MIDI", nullptr},
      {"2- MIDIOUT2 (LPX MIDI)", &x},
      {"LPMiniMK3 MIDI", nullptr},
      // Windows MIDI Services, and JACK with the interfaces' names
      {"LPX MIDI In", &x},
      {"LPX DAW Out", nullptr},
      {"Launchpad X:LPX MIDI Out", &x},
      {"Launchpad Pro MK3:LPProMK3 MIDI", nullptr},
      {"Midi Through Port-0", nullptr},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    // A null profile means the port is not one to use, and both sides turn null into "none" so
    // that a mismatch prints as text instead of dereferencing null.
    const ControllerProfile* found = profile_for_port(name);
    EXPECT_EQ(found ? found->model_name() : "none", expected ? expected->model_name() : "none");
  }
}

// A device's DAW interface is never chosen, also where its name cannot tell it: both names
// cut to the same 31 characters (a second unit's longer name), or a Launchpad in a client
// named as another model. It is the first of the device's interfaces.
TEST(ControllerPorts, ADawInterfaceIsNeverChosenWhateverTheNames) {
  struct Case {
    const char* what;
    std::vector<MidiPortInfo> ports;
    std::string chosen;  // the id, "" for none
    const ControllerProfile* model;
  };
  // The part after the colon is exactly 31 characters and ends before the MIDI or DAW that would
  // tell the two ports apart, so the choice has to rest on their order.
  const std::string cut = "Launchpad Mini MK3 (2nd:Launchpad Mini MK3 (2nd unit) L";
  const Case cases[] = {
      {"names cut alike", {{cut, "24:0"}, {cut, "24:1"}}, "24:1", &mini},
      {"in a client named APC mini mk2",
       {{"APC mini mk2:APC mini mk2 LPX DAW In", "28:0"},
        {"APC mini mk2:APC mini mk2 LPX MIDI In", "28:1"}},
       "28:1",
       &x},
      {"a lone DAW interface", {{"Launchpad X:Launchpad X LPX DAW In", "28:0"}}, "", nullptr},
      {"an APC's two ports",
       {{"APC mini mk2:APC mini mk2 Control", "20:0"}, {"APC mini mk2:APC mini mk2 Notes", "20:1"}},
       "20:0",
       &apc_mini_mk2_profile()},
      {"another device first",
       {{"Midi Through:Midi Through Port-0", "14:0"}, {cut, "24:0"}, {cut, "24:1"}},
       "24:1",
       &mini},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    testing::FakeMidiService service;
    // Inputs and outputs get the same list, so the fake looks like devices whose two directions
    // share names and ids.
    service.outputs = test.ports;
    service.inputs = test.ports;
    const auto found = find_output_port(service);
    // Finding no port is still a success: the result holds an empty value, as for the lone DAW
    // interface. A failed result would stop the test here.
    ASSERT_TRUE(found);
    // The id is compared because the two cut names are equal and could not show which port was
    // taken.
    EXPECT_EQ(found.value() ? found.value()->port.id : "", test.chosen);
    if (found.value()) {
      EXPECT_EQ(found.value()->profile, test.model);
    }
  }
}

TEST(Launchpad, ProgrammerModeAndEveryLedDarkOnConnectAndLiveModeAtTheEnd) {
  const auto taken = sent_by([](MidiOutput& output) { x.take_over(output); });
  // The mode switch has to come first and the LED message second.
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0], (MidiMessage{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x0E, 0x01, 0xF7}));
  const MidiMessage& dark = taken[1];
  // Seven bytes of head, 64 pads of five bytes (type, number, red, green, blue), 16 buttons of
  // three (type, number, palette entry) and the closing 0xF7 make 376 bytes.
  ASSERT_EQ(dark.size(), 7 + 64 * 5 + 16 * 3 + 1u);
  // The head and the first entry: type 3 for RGB, then pad 81, the top-left one, in black.
  EXPECT_EQ(MidiMessage(dark.begin(), dark.begin() + 12),
            (MidiMessage{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0C, 0x03, 0x03, 81, 0, 0, 0}));
  EXPECT_EQ(MidiMessage(dark.end() - 7, dark.end()),
            (MidiMessage{0x00, 29, 0, 0x00, 19, 0, 0xF7}));  // the lowest scene button last

  // The same command as in take_over with 0 in place of 1. The sixth byte differs by model: 0x0D
  // for the Mini, 0x0C for the X.
  EXPECT_EQ(sent_by([](MidiOutput& output) { mini.give_back(output); }),
            (std::vector<MidiMessage>{{0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x0E, 0x00, 0xF7}}));
}

TEST(Launchpad, DecodesPadsButtonsAndWhatIsPassedOn) {
  using Kind = ControllerEvent::Kind;
  using Control = ControlMessage::Kind;
  // One incoming message and the event expected from it. Fields that do not belong to the expected
  // kind keep their defaults and are not compared.
  struct Case {
    MidiMessage message;
    Kind kind;
    PadCell cell{};
    bool pressed = false;
    ControlMessage control{};
    MidiMessage passed_on{};  // Control: in Gridlume's numbering
  };
  // A pad number reads as two decimal digits, row from the bottom and column from the left, both
  // from 1: 88 gives the cell {8 - 8, 8 - 1} = {0, 7}. Buttons 91 to 98 are tracks 0 to 7, passed
  // on as notes 100 to 107; 89 down to 19 in steps of ten are scenes 0 to 7, passed on as 112 to
  // 119. Scene buttons are understood both as control changes and as notes.
  const Case cases[] = {
      {{0x90, 11, 0x7F}, Kind::Pad, {7, 0}, true},   // bottom-left
      {{0x90, 11, 0x00}, Kind::Pad, {7, 0}, false},  // a release is velocity 0
      {{0x80, 88, 0x40}, Kind::Pad, {0, 7}, false},  // top-right
      {{0x90, 81, 0x30}, Kind::Pad, {0, 0}, true},
      {{0xB0, 91, 0x7F}, Kind::Control, {}, false, {Control::Track, 0, 1}, {0x90, 100, 0x7F}},
      {{0xB0, 98, 0x00}, Kind::Control, {}, false, {Control::Track, 7, 0}, {0x80, 107, 0x00}},
      {{0xB0, 89, 0x7F}, Kind::Control, {}, false, {Control::Scene, 0, 1}, {0x90, 112, 0x7F}},
      {{0x90, 19, 0x7F}, Kind::Control, {}, false, {Control::Scene, 7, 1}, {0x90, 119, 0x7F}},
      {{0xB0, 99, 0x7F}, Kind::PassOn},  // the logo
      {{0x90, 10, 0x7F}, Kind::PassOn},
      {{0xA0, 11, 0x10}, Kind::PassOn},  // pressure
      {{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x03, 0x01, 0xF7}, Kind::Dropped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.message));
    const ControllerEvent event = x.decode(c.message);
    ASSERT_EQ(event.kind, c.kind);
    if (c.kind == Kind::Pad) {
      EXPECT_EQ(event.cell, c.cell);
      EXPECT_EQ(event.pressed, c.pressed);
    }
    if (c.kind == Kind::Control) {
      EXPECT_EQ(event.control, c.control);
      // Only the first pass_on_size bytes of pass_on belong to the message.
      EXPECT_EQ(MidiMessage(event.pass_on.begin(), event.pass_on.begin() + event.pass_on_size),
                c.passed_on);
    }
  }
}

TEST(Launchpad, ColoursGoOutAsRgbHalvedInOneMessageAndButtonsByPalette) {
  // Halving brings 0 to 255 into MIDI's seven bits and rounds down: 255 becomes 127, 128 becomes
  // 64 and 1 becomes 0.
  const LedEntry one[] = {{{0, 0}, 255, 128, 1}};
  EXPECT_EQ(sent_by([&](MidiOutput& output) { EXPECT_TRUE(mini.send_leds(output, one)); }),
            (std::vector<MidiMessage>{
                {0xF0, 0x00, 0x20, 0x29, 0x02, 0x0D, 0x03, 0x03, 81, 127, 64, 0, 0xF7}}));

  std::vector<LedEntry> all;
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row)
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col) all.push_back({{row, col}, 0, 0, 255});
  const auto whole = sent_by([&](MidiOutput& output) { x.send_leds(output, all); });
  // All 64 pads have to fit one message of 7 + 320 + 1 = 328 bytes rather than be split.
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].size(), 7 + 64 * 5 + 1u);

  // Button indices 0 to 7 are the tracks and 8 to 15 the scenes, so 8 goes to number 89 and 15 to
  // 19. A blinking button takes two messages in this order: dark on the first channel, then the
  // flashing colour on the second.
  const auto buttons = sent_by([](MidiOutput& output) {
    x.send_button_led(output, 0, 1);   // track 1 on: red
    x.send_button_led(output, 8, 2);   // scene 1 blinks: green, flashing from dark
    x.send_button_led(output, 15, 0);  // scene 8 off
  });
  EXPECT_EQ(buttons, (std::vector<MidiMessage>{
                         {0xB0, 91, 5}, {0xB0, 89, 0}, {0xB1, 89, 21}, {0xB0, 19, 0}}));
}

TEST(Launchpad, IdentityRepliesOfEachModel) {
  // A complete identity reply in which only the family byte varies.
  const auto reply = [](std::uint8_t family) {
    return MidiMessage{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, family,
                       0x01, 0x00, 0x00, 0x00, 0x04, 0x02, 0x02, 0xF7};
  };
  EXPECT_EQ(x.identity_request().size(), 6u);
  // The X profile accepts both family bytes and the Mini refuses 0x03, so a reply with 0x13 does
  // not by itself tell the two models apart.
  EXPECT_TRUE(x.is_identity_reply(reply(0x03)));
  EXPECT_TRUE(x.is_identity_reply(reply(0x13)));
  EXPECT_TRUE(mini.is_identity_reply(reply(0x13)));
  EXPECT_FALSE(mini.is_identity_reply(reply(0x03)));
  EXPECT_FALSE(apc_mini_mk2_profile().is_identity_reply(reply(0x13)));
  // This reply ends before the manufacturer's bytes and has to be refused without reading past its
  // end.
  EXPECT_FALSE(x.is_identity_reply(MidiMessage{0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}));
}

}  // namespace
}  // namespace gridlume
