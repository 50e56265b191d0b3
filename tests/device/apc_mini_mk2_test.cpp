/*
 * Pins the exact bytes sent to the controller: the note of each pad, the SysEx that colours pads
 * and the sequence that darkens every LED. The LED tests rely on the note mapping, since a message
 * names its pads by note.
 */
#include "device/apc_mini_mk2.h"

#include <gtest/gtest.h>

namespace gridlume {
namespace {

TEST(ApcPadNotes, FollowTheControllersBottomLeftNumbering) {
  EXPECT_EQ(gridlume_pad_note({0, 0}), 56);
  EXPECT_EQ(gridlume_pad_note({0, 7}), 63);
  EXPECT_EQ(gridlume_pad_note({7, 0}), 0);
  EXPECT_EQ(gridlume_pad_note({7, 7}), 7);
  // Rows count from the top and notes from the bottom: (7 - 3) * 8 + 4 = 36.
  EXPECT_EQ(gridlume_pad_note({3, 4}), 36);
  for (std::uint8_t note = 0; note < PAD_COUNT; ++note)
    EXPECT_EQ(gridlume_pad_note(*gridlume_pad_at(note)), note);
  EXPECT_FALSE(gridlume_pad_at(64));
}

TEST(ApcLedMessages, ExactBytesForOnePad) {
  struct Case {
    LedEntry entry;
    MidiMessage expected;
  };
  // SysEx data bytes have 7 bits, so a colour takes two, high part first: 255 becomes 0x01 0x7F
  // and 128 becomes 0x01 0x00. The pad's note stands twice ahead of its colour.
  const Case cases[] = {
      {{{0, 0}, 255, 128, 0},
       {0xF0, 0x47, 0x7F, 0x4F, 0x24, 0x00, 0x08, 0x38, 0x38, 0x01, 0x7F, 0x01, 0x00, 0x00, 0x00,
        0xF7}},
      {{{7, 0}, 51, 26, 0},
       {0xF0, 0x47, 0x7F, 0x4F, 0x24, 0x00, 0x08, 0x00, 0x00, 0x00, 0x33, 0x00, 0x1A, 0x00, 0x00,
        0xF7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(gridlume_pad_note(c.entry.cell));
    const LedEntry entries[] = {c.entry};
    EXPECT_EQ(apc_led_messages(entries), std::vector<MidiMessage>{c.expected});
  }
}

TEST(ApcLedMessages, SplitsIntoMessagesOfAtMost32Pads) {
  struct Case {
    std::size_t entries;
    std::vector<std::size_t> pads_per_message;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {32, {32}}, {33, {32, 1}}, {64, {32, 32}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::vector<LedEntry> entries;
    for (std::size_t i = 0; i < c.entries; ++i)
      entries.push_back(
          {*gridlume_pad_at(static_cast<std::uint8_t>(i)), 0, 0, static_cast<std::uint8_t>(i)});
    const auto messages = apc_led_messages(entries);
    ASSERT_EQ(messages.size(), c.pads_per_message.size());
    std::size_t next = 0;
    for (std::size_t m = 0; m < messages.size(); ++m) {
      const std::size_t pads = c.pads_per_message[m];
      const MidiMessage& message = messages[m];
      ASSERT_EQ(message.size(), 8 + 8 * pads);
      // The length counts 8 bytes a pad in two 7-bit halves: 32 pads are 256 bytes, sent as 2 and
      // 0.
      EXPECT_EQ(message[5], (8 * pads) >> 7);
      EXPECT_EQ(message[6], (8 * pads) & 0x7F);
      EXPECT_EQ(message.back(), 0xF7);
      for (std::size_t p = 0; p < pads; ++p, ++next) {
        EXPECT_EQ(message[7 + 8 * p], next) << "entries keep their order";
        EXPECT_EQ(message[7 + 8 * p + 7], next);
      }
    }
  }
}

TEST(ApcClearMessages, DarkensPadsTopRowFirstThenTheButtons) {
  const auto messages = apc_clear_messages();
  // 64 pads, then notes 100 to 107 and 112 to 119, make 80 messages. Pads use status 0x96 and
  // buttons 0x90.
  ASSERT_EQ(messages.size(), 80u);
  EXPECT_EQ(messages[0], (MidiMessage{0x96, 0x38, 0x00}));
  EXPECT_EQ(messages[1], (MidiMessage{0x96, 0x39, 0x00}));
  EXPECT_EQ(messages[63], (MidiMessage{0x96, 0x07, 0x00}));
  EXPECT_EQ(messages[64], (MidiMessage{0x90, 0x64, 0x00}));
  EXPECT_EQ(messages[71], (MidiMessage{0x90, 0x6B, 0x00}));
  EXPECT_EQ(messages[72], (MidiMessage{0x90, 0x70, 0x00}));
  EXPECT_EQ(messages[79], (MidiMessage{0x90, 0x77, 0x00}));
}

}  // namespace
}  // namespace gridlume
