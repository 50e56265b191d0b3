// Pad behaviours and the dimming rule.
#include "grid/pad_grid.h"

#include <algorithm>
#include <cmath>

namespace gridlume {

// Applies the grid's rules: what presses and releases do to each kind of pad, and which colour a
// pad shows at a given time. The grid is passed in and changed in place; nothing is remembered
// here between calls. Pressing, releasing and setting the lit state return the cells whose lit
// flag flipped, which can then be turned into LED entries or pad states. LED entries take their
// colour from the same function as any other caller asking what a pad shows, so dimming and moving
// lights are worked out in one place. Rows and columns index the arrays directly and must lie
// within the grid.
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
  return "Static";
}

std::uint8_t dim_channel(std::uint8_t channel) {
  // Single precision on purpose: 128 * 0.2f rounds to 26, as the controller has always shown.
  const float dimmed = static_cast<float>(channel) * DIM_FACTOR;
  const long rounded = std::lround(dimmed);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(rounded, 0L, 255L));
}

PadColor display_color(const Pad& pad, bool lit) {
  if (!pad.mode.is_stateful() || lit) return pad.color;
  return {dim_channel(pad.color.r), dim_channel(pad.color.g), dim_channel(pad.color.b)};
}

namespace {
bool is_remote(const PadGrid& grid, int row, int col) {
  return grid.pads[row][col].light.kind == PadLight::Kind::Remote;
}

// The level must lie within 0 to 1, as the product is not clamped before the cast to 8 bits. A
// channel of 200 at level 0.5 becomes 100.
PadColor scaled(PadColor color, float level) {
  const auto channel = [level](std::uint8_t value) {
    return static_cast<std::uint8_t>(std::lround(static_cast<float>(value) * level));
  };
  return {channel(color.r), channel(color.g), channel(color.b)};
}

// The light that moves the pad's colour now, if any.
std::optional<PadLight> moving_light(const PadGrid& grid, PadCell cell) {
  const Pad& pad = grid.pads[cell.row][cell.col];
  // A Remote pad takes both light and colour from the grid's remote entry; its own mode, lit flag
  // and colour play no part.
  if (pad.light.kind == PadLight::Kind::Remote) {
    const RemoteLight& remote = grid.remote[cell.row][cell.col];
    // Black stays black at any level, so it counts as still and adds no light steps.
    if (remote.light.moves() && remote.color != PadColor{}) return remote.light;
    return std::nullopt;
  }
  // A stateful pad's light runs only while the pad is lit; when dark it rests in its dimmed
  // colour.
  const bool shows = !pad.mode.is_stateful() || grid.lit[cell.row][cell.col];
  if (pad.light.moves() && shows && pad.color != PadColor{}) return pad.light;
  return std::nullopt;
}
}  // namespace

// Finds the still colour first, then scales it if a light is moving. A dark stateful pad has no
// moving light, so dimming and light level are not both applied.
PadColor shown_color(const PadGrid& grid, PadCell cell, const LightTime& time) {
  const Pad& pad = grid.pads[cell.row][cell.col];
  const PadColor still = pad.light.kind == PadLight::Kind::Remote
                             ? grid.remote[cell.row][cell.col].color
                             : display_color(pad, grid.lit[cell.row][cell.col]);
  const std::optional<PadLight> light = moving_light(grid, cell);
  return light ? scaled(still, light_level(*light, time)) : still;
}

bool light_moves(const PadGrid& grid, PadCell cell) {
  return moving_light(grid, cell).has_value();
}

// Takes the smallest step among the moving pads; empty when none moves, so there is nothing to
// wait for.
std::optional<double> next_light_step(const PadGrid& grid, const LightTime& time) {
  std::optional<double> next;
  for (std::uint8_t row = 0; row < GRID_SIZE; ++row) {
    for (std::uint8_t col = 0; col < GRID_SIZE; ++col) {
      const std::optional<PadLight> light = moving_light(grid, {row, col});
      if (!light) continue;
      const double step = next_step_beats(*light, time);
      if (!next || step < *next) next = step;
    }
  }
  return next;
}

// Keeps the first occurrence of each cell, in the order given. Each cell has its own bit in 64:
// row 2, column 3 is bit 2 * 8 + 3 = 19.
PadCells distinct_cells(std::span<const PadCell> cells) {
  PadCells distinct;
  std::uint64_t seen = 0;
  for (const PadCell cell : cells) {
    const std::uint64_t bit = std::uint64_t{1} << (cell.row * GRID_SIZE + cell.col);
    if (seen & bit) continue;
    seen |= bit;
    distinct.push_back(cell);
  }
  return distinct;
}

PadCells press(PadGrid& grid, int row, int col) {
  if (is_remote(grid, row, col)) return {};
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
      if (!lit) {
        lit = true;
        changed.push_back(pressed);
      }
      // Runs even if the pressed pad was already lit, so any other lit pad of its group goes dark.
      // The pressed pad, if it changed, comes first in the result, then the darkened ones row by
      // row.
      for (int r = 0; r < GRID_SIZE; ++r) {
        for (int c = 0; c < GRID_SIZE; ++c) {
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

PadCells release(PadGrid& grid, int row, int col) {
  if (is_remote(grid, row, col)) return {};
  if (grid.pads[row][col].mode.kind != PadMode::Kind::Momentary || !grid.lit[row][col]) return {};
  grid.lit[row][col] = false;
  return {{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}};
}

// Does nothing if the pad already has the wanted state; without that check, lighting a lit Toggle
// through press would turn it off. Going through press also darkens the rest of a Radio group,
// while darkening touches this pad alone and may leave its group with none lit.
PadCells set_lit(PadGrid& grid, int row, int col, bool lit) {
  const PadMode mode = grid.pads[row][col].mode;
  if (!mode.is_stateful() || is_remote(grid, row, col) || grid.lit[row][col] == lit) return {};
  // Lighting is what a press does to a dark Toggle, Momentary or Radio pad.
  if (lit) return press(grid, row, col);
  grid.lit[row][col] = false;
  return {{static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}};
}

void set_color(PadGrid& grid, PadCell cell, PadColor color) {
  grid.pads[cell.row][cell.col].color = color;
}

// The pad starts dark in its new mode. No change is returned; a copy of the lit flags taken
// beforehand lets lit_changes find it.
void set_mode(PadGrid& grid, PadCell cell, PadMode mode) {
  grid.pads[cell.row][cell.col].mode = mode;
  grid.lit[cell.row][cell.col] = false;
}

void set_pad(PadGrid& grid, PadCell cell, const Pad& pad) {
  grid.pads[cell.row][cell.col] = pad;
  grid.lit[cell.row][cell.col] = false;
}

void set_light(PadGrid& grid, PadCell cell, PadLight light) {
  grid.pads[cell.row][cell.col].light = light;
  // Presses, releases and set_lit ignore Remote pads, so a flag left lit here could not be cleared
  // through them. Other lights leave it alone.
  if (light.kind == PadLight::Kind::Remote) grid.lit[cell.row][cell.col] = false;
}

LedEntry led_entry(const PadGrid& grid, PadCell cell, const LightTime& time) {
  const PadColor shown = shown_color(grid, cell, time);
  return {cell, shown.r, shown.g, shown.b};
}

LedEntries led_entries(const PadGrid& grid, const PadCells& cells, const LightTime& time) {
  LedEntries entries;
  for (const PadCell cell : cells) entries.push_back(led_entry(grid, cell, time));
  return entries;
}

LedEntries all_led_entries(const PadGrid& grid, const LightTime& time) {
  LedEntries entries;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      entries.push_back(
          led_entry(grid, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)}, time));
  return entries;
}

namespace {
// The element type is whatever `field` returns, so it must return a value, not a reference, which
// a vector cannot hold.
template <class Field>
auto rows_of(const PadGrid& grid, Field field) {
  std::vector<std::vector<decltype(field(grid.pads[0][0]))>> rows(GRID_SIZE);
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col) rows[row].push_back(field(grid.pads[row][col]));
  return rows;
}
}  // namespace

// Reports the net change against `lit_before`, looking only at `cells`: a pad toggled twice in
// between is left out, and a cell listed twice is reported once.
PadStates lit_changes(const decltype(PadGrid::lit)& lit_before, const PadGrid& grid,
                      const PadCells& cells) {
  PadStates changes;
  std::uint64_t seen = 0;
  for (const PadCell cell : cells) {
    const std::uint64_t bit = std::uint64_t{1} << (cell.row * GRID_SIZE + cell.col);
    const bool lit = grid.lit[cell.row][cell.col];
    if ((seen & bit) || lit == lit_before[cell.row][cell.col]) continue;
    seen |= bit;
    changes.push_back({cell.row, cell.col, lit});
  }
  return changes;
}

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

// Returns no rows at all when every pad is Solid, so callers must check for empty before indexing.
std::vector<std::vector<PadLight>> lights(const PadGrid& grid) {
  for (const auto& row : grid.pads)
    for (const Pad& pad : row)
      if (pad.light != PadLight::solid())
        return rows_of(grid, [](const Pad& p) { return p.light; });
  return {};
}

std::vector<std::vector<PadMode>> modes(const PadGrid& grid) {
  return rows_of(grid, [](const Pad& pad) { return pad.mode; });
}

}  // namespace gridlume
