// The window's first size: as asked where it fits the monitor's work area (the screen without
// its panels) with room for the window's frame, else the largest size that does, never below
// the minimum. Sizes in logical points; the work area in pixels at `scale` pixels a point.
#pragma once

#include <algorithm>

namespace gridlume {

struct WindowSize {
  float width = 0, height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// What a window manager's frame takes around the content, in pixels: a title bar and borders.
constexpr float FRAME_WIDTH = 16, FRAME_HEIGHT = 48;

inline WindowSize fit_to_work_area(WindowSize wanted, WindowSize minimum, float area_width,
                                   float area_height, float scale) {
  if (!(area_width > 0 && area_height > 0 && scale > 0)) return wanted;
  const auto fit = [&](float asked, float least, float area, float frame) {
    return std::max(least, std::min(asked, (area - frame) / scale));
  };
  return {fit(wanted.width, minimum.width, area_width, FRAME_WIDTH),
          fit(wanted.height, minimum.height, area_height, FRAME_HEIGHT)};
}

}  // namespace gridlume
