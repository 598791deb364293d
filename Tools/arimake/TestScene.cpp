/*
 * Lays out a synthetic picture as rectangles placed by fractions of the active image, and answers
 * what scene-linear colour a pixel has. The rectangle functions need only the geometry, plus the
 * frame number for the moving square, so a caller can find a patch without rendering anything.
 * SceneLayout computes the rectangles once and its value() tests them in a fixed order.
 * renderScene shares one layout over a whole frame, whereas sceneValue builds a new one, patches
 * included, at each call and suits single pixels.
 */
#include "TestScene.h"

#include <algorithm>
#include <cmath>

namespace arimake {
namespace {

struct ActiveArea {
  int x, y, w, h;
};

// The active area is centred and never larger than the image, so the offsets cannot be negative.
// For 3424×2202 with 2880×1620 active it starts at (272, 291); an odd difference leaves the extra
// pixel at the right or bottom.
ActiveArea activeArea(const Geometry& g) {
  const int w = static_cast<int>(std::min(g.activeWidth, g.width));
  const int h = static_cast<int>(std::min(g.activeHeight, g.height));
  return {(static_cast<int>(g.width) - w) / 2, (static_cast<int>(g.height) - h) / 2, w, h};
}

// Rectangle from fractions of the active area.
PixelRect fractionRect(const ActiveArea& a, double u0, double v0, double u1, double v1) {
  // Each edge is rounded by itself, so rectangles that share a fraction share the edge. For a
  // 192×108 image with 184×100 active, the offset is 4 and the grey patch runs from x = 4 +
  // round(5.52) = 10 to 4 + round(60.72) = 65.
  return {a.x + static_cast<int>(std::lround(u0 * a.w)), a.y + static_cast<int>(std::lround(v0 * a.h)),
          a.x + static_cast<int>(std::lround(u1 * a.w)), a.y + static_cast<int>(std::lround(v1 * a.h))};
}

bool inside(const PixelRect& r, int x, int y) { return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1; }

// The classic 24-patch chart as 8-bit sRGB, decoded to linear Rec 709 and converted to ALEXA Wide Gamut.
const std::vector<ArriRaw::Rgb>& chartValues() {
  // Converted once, on first use; later calls return the same vector.
  static const std::vector<ArriRaw::Rgb> values = [] {
    static constexpr int kSrgb[24][3] = {{115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},
                                         {133, 128, 177}, {103, 189, 170}, {214, 126, 44},  {80, 91, 166},
                                         {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
                                         {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},
                                         {187, 86, 149},  {8, 133, 161},   {243, 243, 242}, {200, 200, 200},
                                         {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};
    const ArriRaw::Matrix3 rec709ToAwg = ArriRaw::invert(ArriRaw::alexaWideGamutTo(ArriRaw::ColorSpace::Rec709));
    std::vector<ArriRaw::Rgb> out;
    for (const auto& p : kSrgb) {
      ArriRaw::Rgb linear;
      for (int c = 0; c < 3; ++c) {
        const double v = p[c] / 255.0;
        // The sRGB decoding has a linear toe and a power part: code 8 gives 0.0314 / 12.92 =
        // 0.0024, while code 52 gives ((0.2039 + 0.055) / 1.055)^2.4 = 0.034.
        linear[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      }
      out.push_back(ArriRaw::apply(rec709ToAwg, linear));
    }
    return out;
  }();
  return values;
}

}  // namespace

std::vector<ChartPatch> chartPatches(const Geometry& g) {
  const ActiveArea a = activeArea(g);
  std::vector<ChartPatch> patches;
  const double u0 = 0.03, u1 = 0.97, v0 = 0.04, v1 = 0.56;
  const double cw = (u1 - u0) / kChartColumns, ch = (v1 - v0) / kChartRows;
  for (int row = 0; row < kChartRows; ++row) {
    for (int col = 0; col < kChartColumns; ++col) {
      const double pu = u0 + col * cw, pv = v0 + row * ch;
      // A patch fills the middle 84% of its cell, which leaves surround between neighbours. The
      // index runs row by row and must stay in step with the order of kSrgb.
      patches.push_back({fractionRect(a, pu + 0.08 * cw, pv + 0.08 * ch, pu + 0.92 * cw, pv + 0.92 * ch),
                         chartValues()[static_cast<std::size_t>(row * kChartColumns + col)]});
    }
  }
  return patches;
}

PixelRect greyPatchRect(const Geometry& g) { return fractionRect(activeArea(g), 0.03, 0.60, 0.33, 0.80); }

PixelRect movingStripRect(const Geometry& g) { return fractionRect(activeArea(g), 0.36, 0.60, 0.97, 0.80); }

PixelRect movingSquareRect(const Geometry& g, std::uint32_t frame) {
  const PixelRect strip = movingStripRect(g);
  const int side = std::max(2, (strip.y1 - strip.y0) / 2);
  // At least 1, because it is the divisor of the modulo below.
  const int travel = std::max(1, strip.x1 - strip.x0 - side);
  // The square steps 7 pixels a frame and wraps to the left end. At 2880×1620 the travel is 1757 −
  // 162 = 1595, so frame 227 is at offset 1589 and frame 228 at 1596 % 1595 = 1. The product is
  // taken in 64 bits so that large frame numbers don't overflow.
  const int x =
      strip.x0 + static_cast<int>((static_cast<std::uint64_t>(frame) * 7) % static_cast<std::uint64_t>(travel));
  const int y = strip.y0 + (strip.y1 - strip.y0 - side) / 2;
  return {x, y, x + side, y + side};
}

PixelRect rampRect(const Geometry& g) { return fractionRect(activeArea(g), 0.03, 0.84, 0.97, 0.96); }

SceneLayout::SceneLayout(const Geometry& g, std::uint32_t frame)
    : mPatches(chartPatches(g)),
      mGrey(greyPatchRect(g)),
      mStrip(movingStripRect(g)),
      mSquare(movingSquareRect(g, frame)),
      mRamp(rampRect(g)) {
  const ActiveArea a = activeArea(g);
  mActive = {a.x, a.y, a.x + a.w, a.y + a.h};
}

ArriRaw::Rgb SceneLayout::value(int x, int y) const {
  if (!inside(mActive, x, y)) return {kOutsideActiveValue, kOutsideActiveValue, kOutsideActiveValue};
  if (inside(mRamp, x, y)) {
    // Nine stops, from six below 18% grey to three above.
    const double t = (x - mRamp.x0 + 0.5) / std::max(1, mRamp.x1 - mRamp.x0);
    // Sampling at pixel centres keeps t strictly between 0 and 1. The values run from just above
    // 0.18 / 64 = 0.0028 to just below 0.18 × 8 = 1.44, and pass 0.18 at two thirds of the width.
    const double v = kGreyPatchValue * std::exp2(-6.0 + 9.0 * t);
    return {v, v, v};
  }
  if (inside(mGrey, x, y)) return {kGreyPatchValue, kGreyPatchValue, kGreyPatchValue};
  if (inside(mStrip, x, y)) {
    // The square is tested only within the strip and before the strip's own value, otherwise it
    // would be hidden.
    if (inside(mSquare, x, y)) return {0.9, 0.9, 0.9};
    return {0.09, 0.09, 0.09};
  }
  for (const ChartPatch& p : mPatches) {
    if (inside(p.rect, x, y)) return p.value;
  }
  return {kSurroundValue, kSurroundValue, kSurroundValue};
}

ArriRaw::Rgb sceneValue(const Geometry& g, int x, int y, std::uint32_t frame) {
  return SceneLayout(g, frame).value(x, y);
}

std::vector<float> renderScene(const Geometry& g, std::uint32_t frame) {
  const SceneLayout layout(g, frame);
  std::vector<float> out(static_cast<std::size_t>(g.width) * g.height * 3);
  for (std::uint32_t y = 0; y < g.height; ++y) {
    for (std::uint32_t x = 0; x < g.width; ++x) {
      const ArriRaw::Rgb v = layout.value(static_cast<int>(x), static_cast<int>(y));
      float* p = &out[(static_cast<std::size_t>(y) * g.width + x) * 3];
      p[0] = static_cast<float>(v[0]);
      p[1] = static_cast<float>(v[1]);
      p[2] = static_cast<float>(v[2]);
    }
  }
  return out;
}

}  // namespace arimake
