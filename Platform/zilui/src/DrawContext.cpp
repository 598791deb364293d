#include <zilui/draw/DrawContext.h>

#include <algorithm>
#include <cmath>

#include "GlyphAtlas.h"

namespace zilui::draw {

DrawContext::DrawContext(Picture& target) : mTarget(target) {
  mState.clipRight = target.Width();
  mState.clipBottom = target.Height();
}

void DrawContext::SaveState() { mSaved.push_back(mState); }

void DrawContext::RestoreState() {
  if (mSaved.empty()) return;
  mState = mSaved.back();
  mSaved.pop_back();
}

void DrawContext::Translate(float dx, float dy) {
  mState.tx += mState.a * dx;
  mState.ty += mState.d * dy;
}

void DrawContext::Scale(float sx, float sy) {
  mState.a *= sx;
  mState.d *= sy;
}

bool DrawContext::DeviceRect(const ui::UI_RectF& rect, int& left, int& top, int& right, int& bottom) const {
  const float x0 = mState.a * rect.x + mState.tx;
  const float x1 = mState.a * rect.Right() + mState.tx;
  const float y0 = mState.d * rect.y + mState.ty;
  const float y1 = mState.d * rect.Bottom() + mState.ty;
  left = std::max(static_cast<int>(std::lround(std::min(x0, x1))), mState.clipLeft);
  right = std::min(static_cast<int>(std::lround(std::max(x0, x1))), mState.clipRight);
  top = std::max(static_cast<int>(std::lround(std::min(y0, y1))), mState.clipTop);
  bottom = std::min(static_cast<int>(std::lround(std::max(y0, y1))), mState.clipBottom);
  return left < right && top < bottom;
}

void DrawContext::Clip(const ui::UI_RectF& rect) {
  int left, top, right, bottom;
  if (!DeviceRect(rect, left, top, right, bottom)) {
    mState.clipRight = mState.clipLeft;
    return;
  }
  mState.clipLeft = left;
  mState.clipTop = top;
  mState.clipRight = right;
  mState.clipBottom = bottom;
}

void DrawContext::Plot(int x, int y, Color color, float coverage) {
  if (x < mState.clipLeft || x >= mState.clipRight || y < mState.clipTop || y >= mState.clipBottom) return;
  mTarget.Blend(x, y, color, coverage);
}

void DrawContext::FillRect(const ui::UI_RectF& rect, Color color) {
  int left, top, right, bottom;
  if (!DeviceRect(rect, left, top, right, bottom)) return;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) mTarget.Blend(x, y, color);
  }
}

void DrawContext::FrameRect(const ui::UI_RectF& rect, Color color) {
  FillRect({rect.x, rect.y, rect.width, 1}, color);
  FillRect({rect.x, rect.Bottom() - 1, rect.width, 1}, color);
  FillRect({rect.x, rect.y + 1, 1, rect.height - 2}, color);
  FillRect({rect.Right() - 1, rect.y + 1, 1, rect.height - 2}, color);
}

void DrawContext::FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Color color) {
  // Coverage by 4x4 supersampling keeps the small arrows of popups smooth.
  const auto map = [this](float x, float y) {
    return std::pair<float, float>(mState.a * x + mState.tx, mState.d * y + mState.ty);
  };
  const auto [ax, ay] = map(x0, y0);
  const auto [bx, by] = map(x1, y1);
  const auto [cx, cy] = map(x2, y2);
  const auto edge = [](float px, float py, float qx, float qy, float x, float y) {
    return (qx - px) * (y - py) - (qy - py) * (x - px);
  };
  const float area = edge(ax, ay, bx, by, cx, cy);
  if (area == 0) return;
  const int left = static_cast<int>(std::floor(std::min({ax, bx, cx})));
  const int right = static_cast<int>(std::ceil(std::max({ax, bx, cx})));
  const int top = static_cast<int>(std::floor(std::min({ay, by, cy})));
  const int bottom = static_cast<int>(std::ceil(std::max({ay, by, cy})));
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
          const float e0 = edge(ax, ay, bx, by, px, py) / area;
          const float e1 = edge(bx, by, cx, cy, px, py) / area;
          const float e2 = edge(cx, cy, ax, ay, px, py) / area;
          if (e0 >= 0 && e1 >= 0 && e2 >= 0) ++inside;
        }
      }
      if (inside > 0) Plot(x, y, color, inside / 16.0f);
    }
  }
}

void DrawContext::DrawText(float x, float baseline, std::u16string_view text, Color color) {
  // Texts are drawn unscaled at the transformed pen position.
  int pen = static_cast<int>(std::lround(mState.a * x + mState.tx));
  const int base = static_cast<int>(std::lround(mState.d * baseline + mState.ty));
  for (const char16_t c : text) {
    const GlyphAtlas::Glyph& g = kUIFont.Find(c);
    for (int row = 0; row < g.height; ++row) {
      const unsigned char* coverage = kUIFont.bitmap + g.offset + row * g.width;
      for (int col = 0; col < g.width; ++col) {
        if (coverage[col] != 0) Plot(pen + g.left + col, base - g.top + row, color, coverage[col] / 255.0f);
      }
    }
    pen += g.advance;
  }
}

int DrawContext::TextWidth(std::u16string_view text) {
  int width = 0;
  for (const char16_t c : text) width += kUIFont.Find(c).advance;
  return width;
}

int DrawContext::Ascender() { return kUIFont.ascender; }
int DrawContext::Descender() { return kUIFont.descender; }

Image DrawContext::MakeImage(int width, int height, std::int32_t rowBytes, int layout, const void* pixels) const {
  if (width <= 0 || height <= 0 || pixels == nullptr || layout != kLayoutBGRA8 || rowBytes < width * 4) return {};
  return {width, height, rowBytes, layout, static_cast<const std::uint8_t*>(pixels)};
}

void DrawContext::DrawImage(const Image& image, const ui::UI_RectF& rect, float opacity) {
  if (image.pixels == nullptr || rect.width <= 0 || rect.height <= 0) return;
  int left, top, right, bottom;
  if (!DeviceRect(rect, left, top, right, bottom)) return;
  // Where the rectangle's first corner lands and how far its far corner is, in device pixels, so that a
  // flipping transform flips the image too.
  const float x0 = mState.a * rect.x + mState.tx, spanX = mState.a * rect.width;
  const float y0 = mState.d * rect.y + mState.ty, spanY = mState.d * rect.height;
  for (int y = top; y < bottom; ++y) {
    const int row = std::clamp(static_cast<int>((y + 0.5f - y0) / spanY * image.height), 0, image.height - 1);
    const std::uint8_t* line = image.pixels + static_cast<std::size_t>(row) * image.rowBytes;
    for (int x = left; x < right; ++x) {
      const int col = std::clamp(static_cast<int>((x + 0.5f - x0) / spanX * image.width), 0, image.width - 1);
      const std::uint8_t* p = line + col * 4;
      mTarget.Blend(x, y, {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f}, opacity);
    }
  }
}

}  // namespace zilui::draw
