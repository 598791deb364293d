// The scene-linear test scene that the clip maker records: a colour chart of 24 patches with known values, an
// 18% grey patch, a strip with a square that moves from frame to frame, and a grey ramp of nine stops, all
// inside the active image; a dark surround outside it. Values are ALEXA Wide Gamut scene-linear RGB, balanced
// for the recorded white (the camera model of ArriRawSDK/ColorScience.h says what that means).
#pragma once

#include <cstdint>
#include <vector>

#include <ArriRawSDK/ColorScience.h>

namespace arimake {

struct Geometry {
  std::uint32_t width = 2880;
  std::uint32_t height = 1620;
  std::uint32_t activeWidth = 2880;
  std::uint32_t activeHeight = 1620;
};

// Pixel rectangle [x0, x1) × [y0, y1) in full-image coordinates.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int centerX() const { return (x0 + x1) / 2; }
  int centerY() const { return (y0 + y1) / 2; }
};

struct ChartPatch {
  PixelRect rect;
  ArriRaw::Rgb value;
};

inline constexpr int kChartColumns = 6;
inline constexpr int kChartRows = 4;
inline constexpr double kSurroundValue = 0.05;
inline constexpr double kOutsideActiveValue = 0.02;
inline constexpr double kGreyPatchValue = 0.18;

// The 24 chart patches (row by row, dark skin first, black last) with their rectangles for `geometry`.
std::vector<ChartPatch> chartPatches(const Geometry& geometry);
PixelRect greyPatchRect(const Geometry& geometry);
// The moving square of frame `frame`.
PixelRect movingSquareRect(const Geometry& geometry, std::uint32_t frame);
PixelRect rampRect(const Geometry& geometry);
PixelRect movingStripRect(const Geometry& geometry);

// The scene of one frame, laid out once for evaluating many pixels.
class SceneLayout {
 public:
  SceneLayout(const Geometry& geometry, std::uint32_t frame);
  ArriRaw::Rgb value(int x, int y) const;

 private:
  std::vector<ChartPatch> mPatches;
  PixelRect mActive, mGrey, mStrip, mSquare, mRamp;
};

// Scene-linear RGB at pixel (x, y) of frame `frame`.
ArriRaw::Rgb sceneValue(const Geometry& geometry, int x, int y, std::uint32_t frame);

// All pixels of one frame, row by row (3 values per pixel).
std::vector<float> renderScene(const Geometry& geometry, std::uint32_t frame);

}  // namespace arimake
