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

// A canvas transform of scale and translation (the canvas draws axis-aligned): a point (x, y) lands on
// (a x + tx, d y + ty) of the coordinates it is set in.
struct Matrix {
  float a = 1, d = 1, tx = 0, ty = 0;
};

// The order in which a canvas composes Translate and Scale with its current transform. Canvases of the
// host's toolkits differ here; a node that must draw alike on each sets its transform whole (SetTransform).
enum class Composition {
  kNewCallFirst,  // each call is applied to the point before the current transform
  kNewCallLast,   // each call is applied after the current transform
};

class DrawContext {
 public:
  explicit DrawContext(Picture& target);

  // The order of contexts made from now on, process-wide (kNewCallFirst at load).
  static void SetComposition(Composition composition);

  Picture& Target() { return mTarget; }

  void SaveState();
  void RestoreState();
  // Moves the origin, or scales, composed with the current transform in the context's order.
  void Translate(float dx, float dy);
  void Scale(float sx, float sy);
  // The node's own coordinates start here: the toolkit calls it once it placed a node and before the node
  // draws. Saved and restored with the rest of the state.
  void MarkNodeOrigin();
  // Sets the transform from node coordinates whole, whatever was translated or scaled since the node's
  // origin: the same on a canvas of either composition order.
  void SetTransform(const Matrix& matrix);
  // Narrows drawing to a rectangle in the current coordinates.
  void Clip(const ui::UI_RectF& rect);

  void FillRect(const ui::UI_RectF& rect, Color color);
  // A one-pixel outline just inside the rectangle.
  void FrameRect(const ui::UI_RectF& rect, Color color);
  void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color color);
  // Text in the UI font with its baseline at y.
  void DrawText(float x, float baseline, std::u16string_view text, Color color);
  static int TextWidth(std::u16string_view text);
  // The pixels DrawText inks for the text, relative to the pen at x = 0 on the baseline at 0; empty (zero
  // width) for a text without ink.
  static ui::UI_RectF TextInk(std::u16string_view text);
  static int Ascender();
  static int Descender();

  // An image over caller-owned pixels, drawn scaled into a rectangle of the current coordinates.
  Image MakeImage(int width, int height, std::int32_t rowBytes, int layout, const void* pixels) const;
  void DrawImage(const Image& image, const ui::UI_RectF& rect, float opacity);

 private:
  struct State {
    float a = 1, d = 1, tx = 0, ty = 0;  // x' = a x + tx, y' = d y + ty
    Matrix nodeOrigin;                   // the transform at the node's origin
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
  };
  // The device rectangle of a rectangle of current coordinates, clipped.
  bool DeviceRect(const ui::UI_RectF& rect, int& left, int& top, int& right, int& bottom) const;
  void Plot(int x, int y, Color color, float coverage);

  Picture& mTarget;
  Composition mComposition;
  State mState;
  std::vector<State> mSaved;
};

}  // namespace zilui::draw
