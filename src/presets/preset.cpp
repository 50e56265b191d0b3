// Capturing a preset from the grid and mapping it back onto the 8x8 pads.
#include "presets/preset.h"

namespace gridlume {

Preset Preset::from_grid(std::string name, const PadGrid& grid) {
  return {
      std::move(name), gridlume::colors(grid), gridlume::modes(grid), {}, gridlume::lights(grid)};
}

namespace {
template <class T>
T at_or_default(const std::vector<std::vector<T>>& rows, int row, int col) {
  if (row < static_cast<int>(rows.size()) && col < static_cast<int>(rows[row].size()))
    return rows[row][col];
  return T{};
}
}  // namespace

PadGrid Preset::to_grid() const {
  PadGrid result;
  for (int row = 0; row < GRID_SIZE; ++row)
    for (int col = 0; col < GRID_SIZE; ++col)
      result.pads[row][col] = {at_or_default(modes, row, col), at_or_default(grid, row, col),
                               at_or_default(lights, row, col)};
  return result;
}

}  // namespace gridlume
