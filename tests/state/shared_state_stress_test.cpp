// Many threads changing the grid and the link while another takes snapshots. Built again
// with ThreadSanitizer by `make test`.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

#include "state/shared_state.h"
#include "support/fakes.h"
#include "support/temp_data_home.h"

namespace gridlume {
namespace {

// Two rules a snapshot must keep: a lit pad has a stateful mode, and a radio group has at most one
// lit pad. Dark pads are not checked.
bool invariants_hold(const PadGrid& grid) {
  std::array<int, 256> lit_per_group{};
  for (int row = 0; row < GRID_SIZE; ++row) {
    for (int col = 0; col < GRID_SIZE; ++col) {
      if (!grid.lit[row][col]) continue;
      const PadMode mode = grid.pads[row][col].mode;
      if (!mode.is_stateful()) return false;
      // The && stops at other kinds, so only radio pads are counted. A second lit pad in group 1
      // raises its slot to 2 and fails the grid.
      if (mode.kind == PadMode::Kind::Radio && ++lit_per_group[mode.group] > 1) return false;
    }
  }
  return true;
}

// The colour each pad note shows after the RGB messages, in order.
std::map<int, std::array<int, 3>> decoded_pads(const std::vector<MidiMessage>& messages) {
  std::map<int, std::array<int, 3>> pads;
  for (const MidiMessage& message : messages) {
    if (message.size() < 8 || message[0] != 0xF0 || message[4] != 0x24) continue;
    // Pad records are 8 bytes long after a 7-byte head. The strict < leaves the closing byte out:
    // 16 bytes hold one record, at 7, and 15 starts none.
    for (std::size_t at = 7; at + 8 < message.size(); at += 8) {
      // Colours travel as two 7-bit halves, high half first: 1 and 127 give 1 << 7 | 127 = 255.
      const auto channel = [&](std::size_t i) {
        return message[at + i] << 7 | message[at + i + 1];
      };
      // One record can cover a run of notes, both ends included. A later record overwrites an
      // earlier one, so the map ends with the last colour sent.
      for (int note = message[at]; note <= message[at + 1]; ++note)
        pads[note] = {channel(2), channel(4), channel(6)};
    }
  }
  return pads;
}

TEST(SharedStateStress, ConcurrentChangesKeepInvariantsAndNeverInterleaveSends) {
  testing::TempDataHome home;  // preset applies record the last preset
  auto state = std::make_shared<SharedState>(InitialState{});
  auto sent = std::make_shared<testing::SentMessages>();
  state->engine().outputs().set_link(testing::recording_link(sent, /*yield_inside=*/true));
  constexpr int ITERATIONS = 2000;
  std::atomic<bool> done{false};

  // The fixed seed makes a thread's choices the same in each run; only the interleaving varies.
  // The step is copied because the argument is gone once this call returns.
  auto worker = [&](unsigned seed, auto&& step) {
    return std::thread([&, seed, step] {
      std::mt19937 random(seed);
      for (int i = 0; i < ITERATIONS; ++i) step(random);
    });
  };
  auto any_cell = [](std::mt19937& random) {
    return PadCell{static_cast<std::uint8_t>(random() % 8),
                   static_cast<std::uint8_t>(random() % 8)};
  };

  std::vector<std::thread> threads;
  for (unsigned seed = 1; seed <= 2; ++seed)
    threads.push_back(worker(seed, [&](std::mt19937& random) {
      const PadCell cell = any_cell(random);
      state->engine().pad_event(cell.row, cell.col, random() % 3 != 0);
    }));
  threads.push_back(worker(3, [&](std::mt19937& random) {
    const PadCell cells[] = {any_cell(random), any_cell(random)};
    state->engine().set_colors(cells, {static_cast<std::uint8_t>(random()), 10, 20});
  }));
  threads.push_back(worker(4, [&](std::mt19937& random) {
    const PadCell cells[] = {any_cell(random)};
    const PadMode choices[] = {PadMode::static_mode(), PadMode::momentary(), PadMode::toggle(),
                               PadMode::radio(0), PadMode::radio(1)};
    state->engine().set_modes(cells, choices[random() % 5]);
  }));
  threads.push_back(worker(5, [&](std::mt19937& random) {
    const std::pair<PadCell, Pad> pads[] = {{any_cell(random), {PadMode::radio(1), {1, 2, 3}}}};
    state->engine().set_pads(pads);
  }));
  threads.push_back(worker(6, [&](std::mt19937& random) {
    // The new link writes to the same record, so messages from before and after a swap are checked
    // together.
    if (random() % 50 == 0) state->engine().outputs().set_link(testing::recording_link(sent, true));
    state->engine().outputs().refresh_leds();
  }));
  threads.push_back(worker(7, [&](std::mt19937& random) {
    if (random() % 20 != 0) return;
    const std::uint8_t red = static_cast<std::uint8_t>(random());
    state->presets().apply(Preset{"P", {{{red, 1, 2}, {3, red, 4}}}, {{PadMode::toggle()}}});
  }));
  threads.push_back(worker(8, [&](std::mt19937& random) {  // presses on the MIDI service's thread
    // Drawn once, so that the second call below repeats the same event when the Try call reports
    // it as not applied.
    const PadCell cell = any_cell(random);
    const bool pressed = random() % 3 != 0;
    if (!state->engine()
             .pad_event(cell.row, cell.col, pressed, PadEngine::PressSource::Controller,
                        PadEngine::LockWait::Try)
             .applied)
      state->engine().pad_event(cell.row, cell.col, pressed);
  }));

  // ASSERT_TRUE returns from this lambda only: a broken snapshot ends the observer, and the test
  // still joins its threads.
  std::thread observer([&] {
    while (!done) ASSERT_TRUE(invariants_hold(state->engine().grid_snapshot()));
  });
  // The workers finish before done is set, so the observer takes snapshots while they run.
  for (std::thread& thread : threads) thread.join();
  done = true;
  observer.join();

  EXPECT_TRUE(invariants_hold(state->engine().grid_snapshot()));
  EXPECT_FALSE(sent->overlapped) << "two messages were on the output at the same time";
  const std::vector<MidiMessage> messages = sent->take();
  for (const MidiMessage& message : messages) {
    // The shortest message that holds a pad: 7 + 8 + 1 = 16 bytes.
    ASSERT_GE(message.size(), 16u);
    EXPECT_EQ(message.front(), 0xF0);
    EXPECT_EQ(message.back(), 0xF7);
  }
  // Settled: the controller shows every pad as the grid has it, whatever order the threads'
  // sends took.
  const auto shown = decoded_pads(messages);
  // The refreshes of worker 6 cover the whole grid, so no note may be missing, and the last colour
  // sent for a note must be the final one.
  for (const LedEntry& entry : all_led_entries(state->engine().grid_snapshot())) {
    const int note = gridlume_pad_note(entry.cell);
    const auto pad = shown.find(note);
    ASSERT_NE(pad, shown.end()) << note;
    EXPECT_EQ(pad->second, (std::array<int, 3>{entry.r, entry.g, entry.b})) << note;
  }
}

}  // namespace
}  // namespace gridlume
