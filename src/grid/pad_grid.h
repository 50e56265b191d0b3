// The controller's 8x8 pad matrix: what each pad is set to, which pads are lit, how presses
// and releases change that, and which LED colour each pad must show. Pure data, no I/O.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/fixed_list.h"
#include "grid/pad_light.h"

namespace gridlume {

constexpr int GRID_SIZE = 8;
constexpr int PAD_COUNT = GRID_SIZE * GRID_SIZE;

struct PadColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const PadColor&, const PadColor&) = default;
};

// A pad's behaviour; `group` only means something for Radio pads.
struct PadMode {
  enum class Kind : std::uint8_t { Static, Momentary, Toggle, Radio };
  Kind kind = Kind::Static;
  std::uint8_t group = 0;

  static constexpr PadMode static_mode() { return {Kind::Static, 0}; }
  static constexpr PadMode momentary() { return {Kind::Momentary, 0}; }
  static constexpr PadMode toggle() { return {Kind::Toggle, 0}; }
  static constexpr PadMode radio(std::uint8_t group) { return {Kind::Radio, group}; }

  bool is_stateful() const { return kind != Kind::Static; }
  friend bool operator==(const PadMode& a, const PadMode& b) {
    return a.kind == b.kind && (a.kind != Kind::Radio || a.group == b.group);
  }
};

// "Static", "Momentary", "Toggle" or "Radio".
std::string mode_name(PadMode::Kind kind);
// A radio pad's group as the window shows it, from 1.
inline int group_number(PadMode mode) {
  return static_cast<std::uint8_t>(mode.group + 1);
}

struct Pad {
  PadMode mode;
  PadColor color;
  PadLight light = {};
  friend bool operator==(const Pad&, const Pad&) = default;
};

struct PadCell {
  std::uint8_t row = 0;
  std::uint8_t col = 0;
  friend bool operator==(const PadCell&, const PadCell&) = default;
};

// What another program last set a Remote pad to: a colour, and how it moves (Solid, Blink or
// Pulse). Dark until it speaks.
struct RemoteLight {
  PadColor color;
  PadLight light = {};
  friend bool operator==(const RemoteLight&, const RemoteLight&) = default;
};

// The default grid is every pad Static, black, Solid and unlit.
struct PadGrid {
  std::array<std::array<bool, GRID_SIZE>, GRID_SIZE> lit{};
  std::array<std::array<Pad, GRID_SIZE>, GRID_SIZE> pads{};
  std::array<std::array<RemoteLight, GRID_SIZE>, GRID_SIZE> remote{};
  friend bool operator==(const PadGrid&, const PadGrid&) = default;
};

// What one pad must show on the controller, after dimming.
struct LedEntry {
  PadCell cell{};
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const LedEntry&, const LedEntry&) = default;
};

// One pad's lit state, as other programs are told of it.
struct PadState {
  std::uint8_t row = 0;
  std::uint8_t col = 0;
  bool lit = false;
  friend bool operator==(const PadState&, const PadState&) = default;
};

// Unlit stateful pads show their colour at one fifth of the brightness.
constexpr float DIM_FACTOR = 0.2f;

std::uint8_t dim_channel(std::uint8_t channel);
// The colour a pad shows given its lit state while its light stands still.
PadColor display_color(const Pad& pad, bool lit);
// The colour the pad at `cell` shows at `time`, on the controller and in the window: a moving
// light moves on a Static pad always and on another while it is lit (unlit, it is dimmed as
// a still one); a Remote pad shows what its program set.
PadColor shown_color(const PadGrid& grid, PadCell cell, const LightTime& time = {});
// Whether the light of the pad at `cell` moves now.
bool light_moves(const PadGrid& grid, PadCell cell);
// The beat after `time` at which the next moving light takes a step; none when nothing moves.
std::optional<double> next_light_step(const PadGrid& grid, const LightTime& time);

// What one change of the grid touches: at most every pad once, so it needs no allocation.
using PadCells = FixedList<PadCell, PAD_COUNT>;
using LedEntries = FixedList<LedEntry, PAD_COUNT>;
using PadStates = FixedList<PadState, PAD_COUNT>;

// A set of pads, one bit each (row * 8 + column).
using PadMask = std::uint64_t;
inline PadMask pad_bit(PadCell cell) {
  return PadMask{1} << (cell.row * GRID_SIZE + cell.col);
}

// The cells in list order, each once.
PadCells distinct_cells(std::span<const PadCell> cells);

// Presses and releases change `lit` only and return the cells whose lit flag changed. A
// Remote pad has no lit state: its presses change nothing.
PadCells press(PadGrid& grid, int row, int col);
PadCells release(PadGrid& grid, int row, int col);
// Another program sets a pad's lit state, as a press would leave it: a Toggle or Momentary pad
// lights or darkens, a Radio pad that lights darkens the lit one of its group, a Static pad
// has no lit state. Returns the cells whose lit flag changed (none when it already was so).
PadCells set_lit(PadGrid& grid, int row, int col, bool lit);

void set_color(PadGrid& grid, PadCell cell, PadColor color);
void set_mode(PadGrid& grid, PadCell cell, PadMode mode);
void set_pad(PadGrid& grid, PadCell cell, const Pad& pad);
// A pad that becomes Remote is unlit: it has no lit state.
void set_light(PadGrid& grid, PadCell cell, PadLight light);

LedEntry led_entry(const PadGrid& grid, PadCell cell, const LightTime& time = {});
LedEntries led_entries(const PadGrid& grid, const PadCells& cells, const LightTime& time = {});
// All 64 pads, row-major from the top-left.
LedEntries all_led_entries(const PadGrid& grid, const LightTime& time = {});

// The listed cells (each once, in list order) whose lit flag differs from `lit_before`.
PadStates lit_changes(const decltype(PadGrid::lit)& lit_before, const PadGrid& grid,
                      const PadCells& cells);
// Every pad's lit state, row-major from the top-left.
PadStates all_pad_states(const PadGrid& grid);

std::vector<std::vector<PadColor>> colors(const PadGrid& grid);
std::vector<std::vector<PadMode>> modes(const PadGrid& grid);
// Empty when every light is Solid.
std::vector<std::vector<PadLight>> lights(const PadGrid& grid);

}  // namespace gridlume
