/*
 * Keeps the selection as a list of cells that a press or drag rebuilds from scratch; because the
 * anchor stays put while a range changes, dragging back shrinks the range again.
 */
#include "editor/selection.h"

#include <algorithm>

namespace gridlume {

std::vector<PadCell> cell_rectangle(PadCell a, PadCell b) {
  std::vector<PadCell> cells;
  // The corners may come in either order: (3, 1) and (1, 2) give rows 1 to 3 and columns 1 to 2,
  // six cells.
  for (int row = std::min(a.row, b.row); row <= std::max(a.row, b.row); ++row)
    for (int col = std::min(a.col, b.col); col <= std::max(a.col, b.col); ++col)
      cells.push_back({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(col)});
  return cells;
}

void Selection::point_at(PadCell hovered, bool pressed, bool dragging, bool shift) {
  if (pressed) {
    // Shift without an anchor acts as a plain click.
    if (shift && anchor_) {
      cells_ = cell_rectangle(*anchor_, hovered);
    } else {
      anchor_ = hovered;
      cells_ = {hovered};
    }
  } else if (dragging && anchor_) {
    cells_ = cell_rectangle(*anchor_, hovered);
  }
}

std::optional<PadCell> Selection::reference_cell() const {
  if (anchor_) return anchor_;
  if (!cells_.empty()) return cells_.front();
  return std::nullopt;
}

bool Selection::contains(PadCell cell) const {
  return std::find(cells_.begin(), cells_.end(), cell) != cells_.end();
}

}  // namespace gridlume
