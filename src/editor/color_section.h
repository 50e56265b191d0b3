// The COLOR section of the editor and its colour picker.
#pragma once

#include <optional>

#include "editor/layout.h"
#include "editor/picker_cache.h"
#include "editor/section_frame.h"
#include "grid/pad_grid.h"

namespace gridlume {

// The picker of the colour popup: a saturation-value square over a hue bar. Returns the
// picked colour when the user pressed or dragged in it this frame.
std::optional<PadColor> color_picker(PickerCache& cache, PadColor current, WidgetMap& widgets,
                                     float scale);

class ColorSection {
 public:
  // Sets the selected pads' colour when the user changes it.
  void draw(SectionFrame& frame, float width);
  const PickerCache& picker_cache() const { return picker_cache_; }

 private:
  PickerCache picker_cache_;
  bool picker_open_ = false;
  float picker_width_ = 0, picker_height_ = 0;  // as last drawn
};

}  // namespace gridlume
