// Real photographs as scenes for the clip maker's camera model, and how close a developed frame comes to them.
// A photograph (8- or 16-bit sRGB PNG) becomes scene-linear ALEXA Wide Gamut light (diffuse white 1, 18% grey
// at 0.18) and is recorded onto a frame of its own size through the camera model, optionally with seeded sensor
// noise. Figures compare a developed picture with the noise-free scene:
//   - CPSNR over all pixels, edges (axis-aligned and diagonal apart) and flat areas, display-encoded (the sRGB
//     curve, white 1) and linear;
//   - false colour: edge pixels whose colour differences (R − G, B − G, display) are off by more than 0.04;
//   - zipper: pixels whose difference to their most alike neighbour in the scene grows by more than 0.03 a
//     channel;
//   - overshoot: mean display excursion beyond the scene's 3×3 range at edges, in thousandths.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <ArriRawSDK/ColorScience.h>

namespace photoscore {

// Linear RGB, top-down, three values per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<float> rgb;
  float at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
  float& at(int x, int y, int c) { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

// The photograph as a scene, cut to two columns more than a multiple of 16 and an even height, so that both
// filter phases' frames (phase()) have rows of whole 32-bit words; nothing when it cannot be read.
std::optional<Picture> loadPhotograph(const std::filesystem::path& path);
// The part of `p` (x, y, width, height) as a scene of its own.
Picture crop(const Picture& p, int x, int y, int width, int height);
// The scene seen by a frame two columns narrower starting at column `shift` (0 or 1): the filter phase.
Picture phase(const Picture& p, int shift);

// Sensor noise: photon shot noise for a full well of this many electrons at the white code, read noise of this
// many electrons; both Gaussian, from the seed. By default the camera's own (what the SDK expects of it).
struct Noise {
  double fullWell = ArriRaw::kSensorElectronsAtWhite;
  double readNoise = ArriRaw::kSensorReadNoiseElectrons;
  std::uint32_t seed = 1;
};

struct Recording {
  std::vector<std::uint8_t> file;  // a whole frame file
  ArriRaw::Rgb gains;              // normalised sensor signal per unit of scene light
};

Recording record(const Picture& scene, int exposureIndex, const std::optional<Noise>& noise);

// The SDK's development of a frame to Log C in ALEXA Wide Gamut, decoded back to scene-linear light; the read's
// seconds in `seconds` when given.
std::optional<Picture> developWithSdk(const std::vector<std::uint8_t>& file, double* seconds = nullptr);

// A binary 16-bit PPM as dcraw_emu writes it, its codes as they stand; nothing when it is not one.
std::optional<Picture> readPpm16(const std::filesystem::path& path);

// One gain per channel (least squares through zero, a border left out) that brings `p` closest to the scene,
// applied to `p`; returns the gains.
std::array<double, 3> fitGains(Picture& p, const Picture& scene, int border);

double displayEncode(double linear);

// The scene display-encoded and each pixel's kind.
struct Classes {
  Picture shown;
  std::vector<unsigned char> kind;  // 0 other, 1 flat, 2 axis-aligned edge, 3 diagonal edge, 4 edge in between
};
Classes classify(const Picture& scene, int border);

struct Figures {
  double all = 0, edges = 0, flat = 0, axis = 0, diagonal = 0;  // display-encoded CPSNR, dB
  double linearAll = 0, linearEdges = 0;                        // linear CPSNR, dB
  double falseColour = 0, zipper = 0, overshoot = 0;            // %, %, thousandths
};
Figures measure(const Picture& p, const Picture& scene, const Classes& classes, int border);

}  // namespace photoscore
