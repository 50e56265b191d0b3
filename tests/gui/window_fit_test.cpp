#include "gui/window_fit.h"

#include <gtest/gtest.h>

namespace gridlume {
namespace {

// The usual 900 x 820 points where they fit; else as large as fits below the panels with room
// for the frame, never below the 720 x 640 minimum.
TEST(WindowFit, TheUsualSizeOrTheLargestThatFits) {
  struct Case {
    const char* screen;
    float area_width, area_height, scale;
    WindowSize expected;
  };
  const Case cases[] = {
      {"2560x1440, a 32-pixel panel", 2560, 1408, 1, {900, 820}},
      {"1366x768, a 32-pixel panel", 1366, 736, 1, {900, 688}},
      {"1920x1080 at 150 %, a 32-pixel panel", 1920, 1048, 1.5f, {900, 1000 / 1.5f}},
      {"1280x1024 at 125 %, a 32-pixel panel", 1280, 992, 1.25f, {900, 944 / 1.25f}},
      {"1024x600", 1024, 600, 1, {900, 640}},
      {"no work area known", 0, 0, 1, {900, 820}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const WindowSize fitted =
        fit_to_work_area({900, 820}, {720, 640}, c.area_width, c.area_height, c.scale);
    EXPECT_FLOAT_EQ(fitted.width, c.expected.width);
    EXPECT_FLOAT_EQ(fitted.height, c.expected.height);
  }
}

}  // namespace
}  // namespace gridlume
