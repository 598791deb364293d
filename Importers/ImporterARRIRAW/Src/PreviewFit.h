// Where the settings preview draws its picture within its view.
#pragma once

#include <cstdint>

namespace ARRIRAW::Dialog {

// A rectangle in view pixels: top-left corner and size.
struct FitRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  friend bool operator==(const FitRect&, const FitRect&) = default;
};

// A picture of `width` × `height` pixels of aspect `pixelAspect`, as large as the view allows with its
// displayed aspect kept, centred; the whole view when the aspects agree. In 32-bit floats, as the host's own
// views fit.
FitRect FitIntoView(std::int32_t width, std::int32_t height, float pixelAspect, std::int32_t viewWidth,
                    std::int32_t viewHeight);

}  // namespace ARRIRAW::Dialog
