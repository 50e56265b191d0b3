// The pads the user has selected in the grid, and the anchor that ranges start from.
#pragma once

#include <optional>
#include <vector>

#include "grid/pad_grid.h"

namespace gridlume {

// Cells from min to max row and column, both inclusive, row by row from the top.
std::vector<PadCell> cell_rectangle(PadCell a, PadCell b);

class Selection {
 public:
  // A click selects the pad and makes it the anchor; Shift-click and dragging select the
  // rectangle from the anchor to `hovered`.
  void point_at(PadCell hovered, bool pressed, bool dragging, bool shift);
  // Selects `cells`, keeping the anchor (a paste selects what it pasted).
  void replace(std::vector<PadCell> cells) { cells_ = std::move(cells); }

  // The anchor, else the first selected pad, else none: the pad whose settings show.
  std::optional<PadCell> reference_cell() const;
  const std::optional<PadCell>& anchor() const { return anchor_; }
  const std::vector<PadCell>& cells() const { return cells_; }
  bool empty() const { return cells_.empty(); }
  bool contains(PadCell cell) const;

 private:
  std::optional<PadCell> anchor_;
  std::vector<PadCell> cells_;
};

}  // namespace gridlume
