#include <zilui/draw/DrawContext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <zilcore/threads/RowBands.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZILUI_ACCUMULATE_SSE2 1
#endif

#include "GlyphAtlas.h"

namespace zilui::draw {

namespace {

std::atomic<Composition> sComposition{Composition::kNewCallFirst};

}  // namespace

DrawContext::DrawContext(Picture& target) : mTarget(target), mComposition(sComposition.load()) {
  mState.clipRight = target.Width();
  mState.clipBottom = target.Height();
}

void DrawContext::SetComposition(Composition composition) { sComposition = composition; }

void DrawContext::SaveState() { mSaved.push_back(mState); }

// A restore without a matching save is ignored and leaves the state as it is.
void DrawContext::RestoreState() {
  if (mSaved.empty()) return;
  mState = mSaved.back();
  mSaved.pop_back();
}

void DrawContext::Translate(float dx, float dy) {
  if (mComposition == Composition::kNewCallFirst) {
    mState.tx += mState.a * dx;
    mState.ty += mState.d * dy;
  } else {
    mState.tx += dx;
    mState.ty += dy;
  }
}

void DrawContext::Scale(float sx, float sy) {
  mState.a *= sx;
  mState.d *= sy;
  if (mComposition == Composition::kNewCallLast) {
    mState.tx *= sx;
    mState.ty *= sy;
  }
}

void DrawContext::MarkNodeOrigin() { mState.nodeOrigin = {mState.a, mState.d, mState.tx, mState.ty}; }

void DrawContext::SetTransform(const Matrix& matrix) {
  const Matrix& origin = mState.nodeOrigin;
  mState.a = origin.a * matrix.a;
  mState.d = origin.d * matrix.d;
  mState.tx = origin.a * matrix.tx + origin.tx;
  mState.ty = origin.d * matrix.ty + origin.ty;
}

// Maps a rectangle to whole device pixels inside the clip; right and bottom are exclusive, and
// false means nothing is left to draw. Edges are rounded, not sizes, so rectangles that share an
// edge meet without gap or overlap. A thin one can vanish: at scale 1, x from 10.6 to 11.4 rounds
// to 11 on both sides. The min and max keep the order right when a negative scale flips an axis.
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

// Clips can only shrink, since DeviceRect has already intersected the rectangle with the current
// clip; RestoreState brings a wider one back.
void DrawContext::Clip(const ui::UI_RectF& rect) {
  int left, top, right, bottom;
  if (!DeviceRect(rect, left, top, right, bottom)) {
    // An empty intersection becomes a clip of zero width, which makes later calls of DeviceRect
    // and Plot reject everything.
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
  if (color.alpha >= 1.0f) {
    // Opaque: what Blend would give every pixel, written straight.
    const std::uint8_t px[4] = {Picture::Byte(color.red), Picture::Byte(color.green), Picture::Byte(color.blue), 255};
    const int first = std::max(left, 0), end = std::min(right, mTarget.Width());
    if (first >= end) return;
    const auto length = static_cast<std::size_t>(end - first) * 4;
    // One row filled pixel by pixel, the others copied from it whole.
    std::uint8_t* model = nullptr;
    for (int y = std::max(top, 0); y < std::min(bottom, mTarget.Height()); ++y) {
      std::uint8_t* row = mTarget.Row(y) + static_cast<std::size_t>(first) * 4;
      if (model == nullptr) {
        for (std::size_t i = 0; i < length; i += 4) std::memcpy(row + i, px, 4);
        model = row;
      } else {
        std::memcpy(row, model, length);
      }
    }
    return;
  }
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) mTarget.Blend(x, y, color);
  }
}

// The side strips leave out the first and last row, so that a translucent colour is not blended
// twice at the corners of a rectangle two or more units each way.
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
  // Twice the signed area. Dividing the edge values by it makes them positive inside for either
  // winding of the corners, and a triangle without area must leave before that division.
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
          // The samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel on both axes. With 8 of
          // the 16 inside, the pixel is drawn at coverage 0.5.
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
  // Only the pen position is transformed. Rows count down from the glyph's top, which lies g.top
  // pixels above the baseline.
  const int base = static_cast<int>(std::lround(mState.d * baseline + mState.ty));
  for (const char16_t c : text) {
    const GlyphAtlas::Glyph& g = kUIFont.Find(c);
    for (int row = 0; row < g.height; ++row) {
      // Glyph bitmaps are packed at one coverage byte per pixel, with no padding between rows.
      const unsigned char* coverage = kUIFont.bitmap + g.offset + row * g.width;
      for (int col = 0; col < g.width; ++col) {
        if (coverage[col] != 0) Plot(pen + g.left + col, base - g.top + row, color, coverage[col] / 255.0f);
      }
    }
    pen += g.advance;
  }
}

// Sums the same advances that DrawText moves its pen by, so the two agree. The result is in device
// pixels and ignores the context's scale.
int DrawContext::TextWidth(std::u16string_view text) {
  int width = 0;
  for (const char16_t c : text) width += kUIFont.Find(c).advance;
  return width;
}

ui::UI_RectF DrawContext::TextInk(std::u16string_view text) {
  int pen = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const char16_t c : text) {
    const GlyphAtlas::Glyph& g = kUIFont.Find(c);
    if (g.width > 0 && g.height > 0) {
      const int l = pen + g.left, t = -g.top, r = l + g.width, b = t + g.height;
      left = any ? std::min(left, l) : l;
      top = any ? std::min(top, t) : t;
      right = any ? std::max(right, r) : r;
      bottom = any ? std::max(bottom, b) : b;
      any = true;
    }
    pen += g.advance;
  }
  if (!any) return {};
  return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
          static_cast<float>(bottom - top)};
}

int DrawContext::Ascender() { return kUIFont.ascender; }
int DrawContext::Descender() { return kUIFont.descender; }

// The image points at the caller's pixels without copying them, so they must stay valid while it
// is drawn. A wrong layout, or rows too short for the width, gives an empty Image.
Image DrawContext::MakeImage(int width, int height, std::int32_t rowBytes, int layout, const void* pixels) const {
  if (width <= 0 || height <= 0 || pixels == nullptr || layout != kLayoutBGRA8 || rowBytes < width * 4) return {};
  return {width, height, rowBytes, layout, static_cast<const std::uint8_t*>(pixels)};
}

namespace {

// The image samples that one device pixel covers along one axis, each with the share of the pixel it covers
// in 1/65536ths: an area filter, so that a picture drawn smaller than it is averages what it loses instead of
// skipping it.
constexpr std::uint32_t kWhole = 65536;

// Only the first `count` weights are used, and they add up to kWhole in each of the cases below.
struct Footprint {
  int first = 0;
  int count = 0;
  std::uint32_t weights[8] = {};
};

// Device pixels [begin, end) of an axis on which the image's `samples` run from `origin` over `span` device
// pixels (negative when a flipping transform reverses the axis). A footprint wider than eight samples (an
// image drawn at less than an eighth of its size) averages its first eight.
std::vector<Footprint> Footprints(int begin, int end, float origin, float span, int samples) {
  std::vector<Footprint> footprints(static_cast<std::size_t>(std::max(end - begin, 0)));
  const float perPixel = static_cast<float>(samples) / span;
  for (int d = begin; d < end; ++d) {
    float a = (static_cast<float>(d) - origin) * perPixel;
    float b = (static_cast<float>(d) + 1.0f - origin) * perPixel;
    // A negative span reverses the interval, and the swap puts it back in rising order.
    if (a > b) std::swap(a, b);
    a = std::clamp(a, 0.0f, static_cast<float>(samples));
    b = std::clamp(b, 0.0f, static_cast<float>(samples));
    Footprint& f = footprints[static_cast<std::size_t>(d - begin)];
    // A pixel at or past the far edge has `a` equal to `samples`, so the index is held at the last
    // sample. In `last`, the - 1 leaves out a sample that merely begins where the pixel ends.
    const int first = std::min(static_cast<int>(std::floor(a)), samples - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, samples - 1);
    // A pixel that covers practically nothing of the image, as rounded edges can leave, takes the
    // nearest sample whole and avoids a division by a zero total. The other case keeps the count
    // within the eight weights.
    if (b - a < 1e-6f || last - first >= 8) {
      const int n = b - a < 1e-6f ? 1 : 8;
      f.first = first;
      f.count = n;
      for (int i = 0; i < n; ++i) f.weights[i] = kWhole / static_cast<std::uint32_t>(n);
      continue;
    }
    f.first = first;
    f.count = last - first + 1;
    float share[8];
    float total = 0;
    for (int i = 0; i < f.count; ++i) {
      const float lo = std::max(a, static_cast<float>(first + i)), hi = std::min(b, static_cast<float>(first + i + 1));
      share[i] = std::max(hi - lo, 0.0f);
      total += share[i];
    }
    std::uint32_t given = 0;
    for (int i = 0; i < f.count; ++i) {
      // Three samples over two pixels: the first pixel covers 0 to 1.5, shares 1 and 0.5, which
      // truncate to 43690 and 21845. The missing 1 goes to the first weight, making it 43691.
      f.weights[i] = static_cast<std::uint32_t>(share[i] / total * kWhole);
      given += f.weights[i];
    }
    f.weights[0] += kWhole - given;  // the weights sum to exactly one
  }
  return footprints;
}

// Adds `weight` times each of `count` bytes into `sums`: one image row's share of a line. Four bytes a pixel,
// alpha too, so that the sums keep the pixels' layout and the loop runs on whole registers.
void AccumulateRow(const std::uint8_t* bytes, std::uint32_t* sums, std::size_t count, std::uint32_t weight) {
  std::size_t i = 0;
#if ZILUI_ACCUMULATE_SSE2
  if (weight < kWhole) {
    // byte × weight is exact in 32 bits: its low and high 16-bit halves, interleaved.
    const __m128i w = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i zero = _mm_setzero_si128();
    const auto add = [&](std::uint32_t* at, __m128i samples) {
      const __m128i low = _mm_mullo_epi16(samples, w), high = _mm_mulhi_epu16(samples, w);
      auto* first = reinterpret_cast<__m128i*>(at);
      auto* second = reinterpret_cast<__m128i*>(at + 4);
      _mm_storeu_si128(first, _mm_add_epi32(_mm_loadu_si128(first), _mm_unpacklo_epi16(low, high)));
      _mm_storeu_si128(second, _mm_add_epi32(_mm_loadu_si128(second), _mm_unpackhi_epi16(low, high)));
    };
    for (; i + 16 <= count; i += 16) {
      const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      add(sums + i, _mm_unpacklo_epi8(in, zero));
      add(sums + i + 8, _mm_unpackhi_epi8(in, zero));
    }
  }
#endif
  for (; i < count; ++i) sums[i] += weight * bytes[i];
}

}  // namespace

void DrawContext::DrawImage(const Image& image, const ui::UI_RectF& rect, float opacity) {
  if (image.pixels == nullptr || rect.width <= 0 || rect.height <= 0) return;
  int left, top, right, bottom;
  if (!DeviceRect(rect, left, top, right, bottom)) return;
  // Where the rectangle's first corner lands and how far its far corner is, in device pixels, so that a
  // flipping transform flips the image too.
  const float x0 = mState.a * rect.x + mState.tx, spanX = mState.a * rect.width;
  const float y0 = mState.d * rect.y + mState.ty, spanY = mState.d * rect.height;
  const std::vector<Footprint> columns = Footprints(left, right, x0, spanX, image.width);
  const std::vector<Footprint> rows = Footprints(top, bottom, y0, spanY, image.height);
  // The image columns that any device column reads.
  int from = image.width, to = -1;
  for (const Footprint& f : columns) {
    from = std::min(from, f.first);
    to = std::max(to, f.first + f.count - 1);
  }
  const bool opaque = opacity >= 1.0f;
  // Device rows in bands side by side on the pool, each band with a line of its own: a preview's picture
  // is drawn in the time of its decode only so.
  const auto drawRows = [&](std::int32_t firstRow, std::int32_t endRow) {
    std::vector<std::uint32_t> line(static_cast<std::size_t>(image.width) * 4);
    for (int y = top + firstRow; y < top + endRow; ++y) {
      // The rows under this device row, blended into one line of the image's width (B, G, R, and alpha,
      // which is not read).
      const Footprint& rowPrint = rows[static_cast<std::size_t>(y - top)];
      std::fill(line.begin() + from * 4, line.begin() + (to + 1) * 4, 0u);
      for (int k = 0; k < rowPrint.count; ++k) {
        const std::uint8_t* src =
            image.pixels + static_cast<std::size_t>(rowPrint.first + k) * static_cast<std::size_t>(image.rowBytes);
        AccumulateRow(src + static_cast<std::size_t>(from) * 4, line.data() + static_cast<std::size_t>(from) * 4,
                      static_cast<std::size_t>(to + 1 - from) * 4, rowPrint.weights[k]);
      }
      std::uint8_t* device = mTarget.Row(y);
      for (int x = left; x < right; ++x) {
        const Footprint& columnPrint = columns[static_cast<std::size_t>(x - left)];
        std::uint64_t sum[3] = {0, 0, 0};
        const std::uint32_t* in = line.data() + static_cast<std::size_t>(columnPrint.first) * 4;
        for (int k = 0; k < columnPrint.count; ++k, in += 4) {
          const std::uint64_t w = columnPrint.weights[k];
          sum[0] += w * in[0];
          sum[1] += w * in[1];
          sum[2] += w * in[2];
        }
        constexpr std::uint64_t kHalf = std::uint64_t{kWhole} * kWhole / 2;
        const auto channel = [&](int c) {
          return static_cast<std::uint8_t>(
              std::min<std::uint64_t>((sum[c] + kHalf) / (std::uint64_t{kWhole} * kWhole), 255));
        };
        if (opaque) {
          if (x < mState.clipLeft || x >= mState.clipRight || y < mState.clipTop || y >= mState.clipBottom) continue;
          std::uint8_t* p = device + static_cast<std::size_t>(x) * 4;
          p[0] = channel(2);
          p[1] = channel(1);
          p[2] = channel(0);
          p[3] = 255;
        } else {
          mTarget.Blend(x, y, {channel(2) / 255.0f, channel(1) / 255.0f, channel(0) / 255.0f, 1.0f}, opacity);
        }
      }
    }
    return true;
  };
  // The area filter does about four times the work of a plain pass over the image's bytes.
  const std::size_t bytes = 4 * static_cast<std::size_t>(image.rowBytes) * static_cast<std::size_t>(image.height);
  (void)zilcore::threads::ConvertInRowBands(bottom - top, bytes, drawRows);  // every band draws
}

}  // namespace zilui::draw
