/*
 * Keeps a raster of four bytes per pixel (red, green, blue, alpha), filled with one colour at
 * construction and then blended into pixel by pixel.
 */
#include <zilui/draw/Picture.h>

#include <algorithm>
#include <cmath>

namespace zilui::draw {
std::uint8_t Picture::Byte(float value) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

Picture::Picture(int width, int height, Color fill)
    : mWidth(std::max(width, 0)),
      mHeight(std::max(height, 0)),
      mPixels(static_cast<std::size_t>(mWidth) * mHeight * 4) {
  const std::uint8_t px[4] = {Byte(fill.red), Byte(fill.green), Byte(fill.blue), Byte(fill.alpha)};
  for (std::size_t i = 0; i < mPixels.size(); i += 4) std::copy(px, px + 4, mPixels.begin() + static_cast<long>(i));
}

// Opaque white at coverage 0.5 over opaque black gives 0.5 * 255 = 127.5, stored as 128. Positions
// outside the picture are skipped, so callers may draw past its edges.
void Picture::Blend(int x, int y, Color color, float coverage) {
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
  const float a = std::clamp(color.alpha * coverage, 0.0f, 1.0f);
  if (a <= 0) return;
  std::uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 4;
  const float source[3] = {color.red, color.green, color.blue};
  for (int c = 0; c < 3; ++c) p[c] = Byte(source[c] * a + (p[c] / 255.0f) * (1 - a));
  p[3] = Byte(a + (p[3] / 255.0f) * (1 - a));
}

}  // namespace zilui::draw
