// Pad behaviours and the dimming rule.
#include "grid/pad_grid.h"

#include <algorithm>
#include <cmath>

namespace gridlume {

std::string mode_name(PadMode::Kind kind) {
  switch (kind) {
    case PadMode::Kind::Static:
      return "Static";
    case PadMode::Kind::Momentary:
      return "Momentary";
    case PadMode::Kind::Toggle:
      return "Toggle";
    case PadMode::Kind::Radio:
      return "Radio";
  }
  // Reached only by a value outside the enum.
  return "Static";
}

std::uint8_t dim_channel(std::uint8_t channel) {
  // Single precision on purpose: 128 * 0.2f rounds to 26, as the controller has always shown.
  const float dimmed = static_cast<float>(channel) * DIM_FACTOR;
  const long rounded = std::lround(dimmed);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(rounded, 0L, 255L));
}

// A pad without an on/off state shows its full colour whatever `lit` says; the others are dimmed
// while dark.
PadColor display_color(const Pad& pad, bool lit) {
  if (!pad.mode.is_stateful() || lit) return pad.color;
  return {dim_channel(pad.color.r), dim_channel(pad.color.g), dim_channel(pad.color.b)};
}

// Drops repeated cells and keeps the first of each in its original order, marking them in a 64-bit
// mask with one bit per pad.
PadCells distinct_cells(std::span<const PadCell> cells) {
  PadCells distinct;
  std::uint64_t seen = 0;
  for (const PadCell cell : cells) {
    // Cells must lie inside the grid, or the shift could pass 63. The 1 is 64 bits wide because an
    // int couldn't reach the later rows.
    const std::uint64_t bit = std::uint64_t{1} << (cell.row * GRID_SIZE + cell.col);
    if (seen & bit) continue;
    seen |= bit;
    distinct.push_back(cell);
  }
  return distinct;
}

// Updates the lit state for a press and returns the cells whose state changed, the pressed one
// first, so the caller can refresh just those. The row and column are not checked here.
PadCells press(PadGrid& grid, int row, int col) {
  const PadMode mode = grid.pads[row][col].mode;
  bool& lit = grid.lit[row][col];
  const PadCell pressed{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)};
  PadCells changed;
  switch (mode.kind) {
    case PadMode::Kind::Static:
      break;
    case PadMode::Kind::Momentary:
      // A second press without a release changes nothing and reports nothing.
      if (!lit) {
        lit = true;
        changed.push_back(pressed);
      }
      break;
    case PadMode::Kind::Toggle:
      lit = !lit;
      changed.push_back(pressed);
      break;
    case PadMode::Kind::Radio:
      // Pressing a lit Radio pad leaves it lit, so a group isn't switched off by its own pad. The
      // sweep below runs either way and darkens other lit pads in the group.
      if (!lit) {
        lit = true;
        changed.push_back(pressed);
      }
      for (int r = 0; r < GRID_SIZE; ++r) {
        for (int c = 0; c < GRID_SIZE; ++c) {
          // The pressed pad is in its own group, so without this it would be switched off again.
          if (r == row && c == col) continue;
          const PadMode other = grid.pads[r][c].mode;
          if (other.kind == PadMode::Kind::Radio && other.group == mode.group && grid.lit[r][c]) {
            grid.lit[r][c] = false;
            changed.push_back({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c)});
          }
        }
      }
      break;
  }
  return changed;
}

// Matters only for a lit Momentary pad; Toggle and Radio pads keep their state when let go.
PadCells release(PadGrid& grid, int row, int col) {
  if (grid.pads[row][col].mode.kind != PadMode::Kind::Momentary || !grid.lit[row][col]) return {};
  grid.lit[row][col] = false;
  return {{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}};
}

// Brings a pad to a wanted state and returns what changed, which is nothing for a Static pad or
// one already in that state.
PadCells set_lit(PadGrid& grid, int row, int col, bool lit) {
  const PadMode mode = grid.pads[row][col].mode;
  // This check also guarantees that a Toggle pad passed to press below is dark, so its flip lights
  // it.
  if (!mode.is_stateful() || grid.lit[row][col] == lit) return {};
  // Lighting is what a press does to a dark Toggle, Momentary or Radio pad.
  if (lit) return press(grid, row, col);
  // Written directly, since a press would leave a lit Radio or Momentary pad on.
  grid.lit[row][col] = false;
  return {{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}};
}

// The lit state is kept, unlike in set_mode and set_pad.
void set_color(PadGrid& grid, PadCell cell, PadColor color) {
  grid.pads[cell.row][cell.col].color = color;
}

// The pad goes dark: a lit state carried over could leave two pads lit in one radio group.
void set_mode(PadGrid& grid, PadCell cell, PadMode mode) {
  grid.pads[cell.row][cell.col].mode = mode;
  grid.lit[cell.row][cell.col] = false;
}

void set_pad(PadGrid& grid, PadCell cell, const Pad& pad) {
  grid.pads[cell.row][cell.col] = pad;
  grid.lit[cell.row][cell.col] = false;
}

LedEntry led_entry(const PadGrid& grid, PadCell cell) {
  const PadColor shown = display_color(grid.pads[cell.row][cell.col], grid.lit[cell.row][cell.col]);
  return {cell, shown.r, shown.g, shown.b};
}

// Keeps the order of `cells`, and repeats in it; distinct_cells removes those.
LedEntries led_entries(const PadGrid& grid, const PadCells& cells) {
  LedEntries entries;
  for (const PadCell cell : cells) entries.push_back(led_entry(grid, cell));
  return entries;
}

LedEntries all_led_entries(const PadGrid& grid) {
  LedEntries entries;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      entries.push_back(
          led_entry(grid, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}));
  return entries;
}

namespace {
// Builds one inner vector per row, with the element type taken from what `field` returns.
template <class Field>
auto rows_of(const PadGrid& grid, Field field) {
  std::vector<std::vector<decltype(field(grid.pads[0][0]))>> rows(GRID_SIZE);
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col) rows[row].push_back(field(grid.pads[row][col]));
  return rows;
}
}  // namespace

// Compares the grid with its earlier lit state, so a pad that was lit and darkened again in
// between is left out, even if it is in `cells`.
PadStates lit_changes(const decltype(PadGrid::lit)& lit_before, const PadGrid& grid,
                      const PadCells& cells) {
  PadStates changes;
  std::uint64_t seen = 0;
  for (const PadCell cell : cells) {
    const std::uint64_t bit = std::uint64_t{1} << (cell.row * GRID_SIZE + cell.col);
    const bool lit = grid.lit[cell.row][cell.col];
    // A cell listed twice is reported once.
    if ((seen & bit) || lit == lit_before[cell.row][cell.col]) continue;
    seen |= bit;
    changes.push_back({cell.row, cell.col, lit});
  }
  return changes;
}

// Reports dark pads too, giving the full state rather than a change.
PadStates all_pad_states(const PadGrid& grid) {
  PadStates states;
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row)
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col)
      states.push_back({row, col, grid.lit[row][col]});
  return states;
}

std::vector<std::vector<PadColor>> colors(const PadGrid& grid) {
  return rows_of(grid, [](const Pad& pad) { return pad.color; });
}

std::vector<std::vector<PadMode>> modes(const PadGrid& grid) {
  return rows_of(grid, [](const Pad& pad) { return pad.mode; });
}

}  // namespace gridlume
