// The settings preview's view: where the picture lands in it.
#include <gtest/gtest.h>

#include "PreviewFit.h"

namespace {

using ARRIRAW::Dialog::FitIntoView;
using ARRIRAW::Dialog::FitRect;

// Rows give a stored size, a pixel aspect and a view. The displayed width is width times pixel
// aspect, so 400 x 390 at 2.0 counts as 800 x 390 and fills the 600 wide view at 600 * 390 / 800 =
// 292.5 rows, expected as 293.
TEST(PreviewFit, KeepsTheDisplayedAspectCentred) {
  struct Case {
    const char* what;
    std::int32_t width, height;
    float pixelAspect;
    std::int32_t viewWidth, viewHeight;
    // Expected as left, top, width, height. The size rounds to nearest and the centring offset
    // rounds down: for 1707 x 1101 the height is 387 and the top is (390 - 387) / 2 = 1.
    FitRect fit;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, 1.0f, 600, 390, {105, 0, 390, 390}},
      {"half of 3424 x 2202, a little wider than the view", 1712, 1101, 1.0f, 600, 390, {0, 2, 600, 386}},
      {"half of an active width of 3414", 1707, 1101, 1.0f, 600, 390, {0, 1, 600, 387}},
      {"wide", 3, 1, 1.0f, 600, 390, {0, 95, 600, 200}},
      {"tall", 1, 3, 1.0f, 600, 390, {235, 0, 130, 390}},
      {"the view's own aspect", 600, 390, 1.0f, 600, 390, {0, 0, 600, 390}},
      {"the view's aspect through a pixel aspect of 2", 300, 390, 2.0f, 600, 390, {0, 0, 600, 390}},
      {"anamorphic, wider than it is stored", 400, 390, 2.0f, 600, 390, {0, 48, 600, 293}},
      {"odd sizes", 5, 7, 1.0f, 7, 5, {1, 0, 4, 5}},
      {"odd sizes, wide", 7, 3, 1.0f, 5, 5, {0, 1, 5, 2}},
      {"an unknown pixel aspect is square", 1440, 810, 0.0f, 600, 390, {0, 26, 600, 338}},
      {"a frame without rows or columns draws nothing", 1440, 0, 1.0f, 600, 390, {0, 0, 0, 0}},
      {"nor without columns", 0, 810, 1.0f, 600, 390, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitIntoView(c.width, c.height, c.pixelAspect, c.viewWidth, c.viewHeight), c.fit) << c.what;
  }
}

}  // namespace
