// A picture in memory: 8-bit RGBA, rows top to bottom, what the toolkit's renderer draws into.
#pragma once

#include <cstdint>
#include <vector>

namespace zilui::draw {

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 1;
};

class Picture {
 public:
  Picture() = default;
  Picture(int width, int height, Color fill = {1, 1, 1, 1});

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  // RGBA bytes of row `y`.
  std::uint8_t* Row(int y) { return mPixels.data() + static_cast<std::size_t>(y) * mWidth * 4; }
  const std::uint8_t* Row(int y) const { return mPixels.data() + static_cast<std::size_t>(y) * mWidth * 4; }
  // Blends `color` at `coverage` (0 to 1) over the pixel; points outside are ignored.
  void Blend(int x, int y, Color color, float coverage = 1.0f);
  // A channel of 0 to 1 as the byte the picture stores.
  static std::uint8_t Byte(float value);

 private:
  int mWidth = 0;
  int mHeight = 0;
  std::vector<std::uint8_t> mPixels;
};

}  // namespace zilui::draw
