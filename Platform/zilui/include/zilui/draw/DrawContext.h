// What a node's draw operation draws with: a canvas over the dialog's picture in the node's own
// coordinates, with a save/restore stack of transform and clip, texts in the UI font, and images from pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <zilui/draw/Picture.h>
#include <zilui/ui/UI_Geometry.h>

namespace zilui::draw {

// An image made from a pixel block; the block must outlive the image.
struct Image {
  int width = 0;
  int height = 0;
  std::int32_t rowBytes = 0;
  int layout = 0;
  const std::uint8_t* pixels = nullptr;
};

// Pixel layout codes of MakeImage: 6 is 8-bit B, G, R, A from the lowest byte.
inline constexpr int kLayoutBGRA8 = 6;

class DrawContext {
 public:
  explicit DrawContext(Picture& target);

  Picture& Target() { return mTarget; }

  void SaveState();
  void RestoreState();
  // Moves the origin (a node's local coordinates), then scales; applied after the current transform.
  void Translate(float dx, float dy);
  void Scale(float sx, float sy);
  // Narrows drawing to a rectangle in the current coordinates.
  void Clip(const ui::UI_RectF& rect);

  void FillRect(const ui::UI_RectF& rect, Color color);
  // A one-pixel outline just inside the rectangle.
  void FrameRect(const ui::UI_RectF& rect, Color color);
  void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color color);
  // Text in the UI font with its baseline at y.
  void DrawText(float x, float baseline, std::u16string_view text, Color color);
  static int TextWidth(std::u16string_view text);
  static int Ascender();
  static int Descender();

  // An image over caller-owned pixels, drawn scaled into a rectangle of the current coordinates.
  Image MakeImage(int width, int height, std::int32_t rowBytes, int layout, const void* pixels) const;
  void DrawImage(const Image& image, const ui::UI_RectF& rect, float opacity);

 private:
  struct State {
    float a = 1, d = 1, tx = 0, ty = 0;  // x' = a x + tx, y' = d y + ty
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  };
  // The device rectangle of a rectangle of current coordinates, clipped.
  bool DeviceRect(const ui::UI_RectF& rect, int& left, int& top, int& right, int& bottom) const;
  void Plot(int x, int y, Color color, float coverage);

  Picture& mTarget;
  State mState;
  std::vector<State> mSaved;
};

}  // namespace zilui::draw
