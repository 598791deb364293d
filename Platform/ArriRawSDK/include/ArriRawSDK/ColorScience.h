// The colour model of the development, public so that whoever makes raw data (the clip maker, tests) applies
// its exact inverse.
//
// Camera model. Scene-linear values are ALEXA Wide Gamut RGB (D65 white) in which a neutral surface lit by the
// recorded white is neutral, and 0.18 is an 18% grey card exposed as the recorded exposure index prescribes.
// A sensor site of colour c records
//
//     raw_c = black + (4095 − black) · clamp01( scene_c · L_c(recorded white) · 800 / (EI_recorded ·
//     kSceneAtSensorWhite) )
//
// where L(white) is the light's own RGB (its chromaticity in ALEXA Wide Gamut, green = 1 before the tint): the
// sensor sees a neutral surface in the proportions of the light falling on it. Higher exposure indices mean
// less light reached the sensor for the same scene, which the development gains back.
//
// Development inverts this with the adopted white and exposure index instead of the recorded ones:
//
//     linear_c = (raw_c − black) / (4095 − black) · kSceneAtSensorWhite · (EI / 800) / L_c(adopted white)
//
// so developing with the recorded settings gives the scene back, doubling the exposure index brightens the
// scene-linear picture by one stop, and adopting a warmer white than the recorded one (lower Kelvin) cools the
// picture. The green-magenta tint makes the adopted light greener by kTintStopsPerUnit stops of green per
// unit, so a positive tint takes green out of the picture (towards magenta).
#pragma once

#include <array>

#include "ArriRawSDK/ArriFileHeader.h"
#include "ArriRawSDK/DecoderSettings.h"

namespace ArriRaw {

using Rgb = std::array<double, 3>;
using Matrix3 = std::array<std::array<double, 3>, 3>;

// Scene-linear value (at EI 800, before the white's channel ratios) that fills a sensor site to its white code.
inline constexpr double kSceneAtSensorWhite = 8.0;
// The sensor's noise: photon shot noise of this many electrons at the white code, and read noise of this many
// electrons (standard deviation), at every exposure index.
inline constexpr double kSensorElectronsAtWhite = 20000.0;
inline constexpr double kSensorReadNoiseElectrons = 6.0;
inline constexpr double kTintStopsPerUnit = 1.0 / 16.0;
// Kelvin range over which the loci are defined; values outside are clamped.
inline constexpr double kMinLocusKelvin = 1667.0;
inline constexpr double kMaxLocusKelvin = 25000.0;

struct Chromaticity {
  double x;
  double y;
};

Chromaticity whiteChromaticity(Illumination illumination, double kelvin);

// L(white): the light's RGB in ALEXA Wide Gamut, green 1 at tint 0.
Rgb lightRgb(Illumination illumination, double kelvin, double greenMagentaTint);

// Multipliers from scene-linear RGB to the normalised sensor signal (raw − black) / (4095 − black), before clamping.
Rgb sceneToSensorGains(Illumination illumination, double kelvin, double greenMagentaTint, int exposureIndex);
// Multipliers from the normalised sensor signal to scene-linear RGB (the inverse of the above).
Rgb sensorToSceneGains(Illumination illumination, double kelvin, double greenMagentaTint, int exposureIndex);

// The white, exposure index and black level a frame was recorded with, as its header gives them; a camera that
// recorded none is taken at 5600 K, tint 0 and EI 800.
struct RecordedExposure {
  double kelvin;
  double tint;
  int exposureIndex;
  bool whiteBalanceApplied;  // the camera has already divided its data by the recorded light's colour
};
RecordedExposure recordedExposure(const ArriRawMeta::ArriFileHeaderV3& header);

// Normalised sensor signal per unit of scene-linear light, for a frame recorded as its header says. When the
// camera applied its white balance the light's colour is already divided out.
Rgb recordingGains(const ArriRawMeta::ArriFileHeaderV3& header);
// Scene-linear light per unit of normalised sensor signal when that frame is developed with `settings`.
Rgb developmentGains(const ArriRawMeta::ArriFileHeaderV3& header, const ArriRawDecoderSettings& settings);

// RGB to CIE XYZ for the given primaries and white (Y of white = 1).
Matrix3 rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white);
Matrix3 invert(const Matrix3& m);
Matrix3 multiply(const Matrix3& a, const Matrix3& b);
Rgb apply(const Matrix3& m, const Rgb& v);

Matrix3 alexaWideGamutToXyz();
// From ALEXA Wide Gamut to the primaries of `space` (identity for ALEXA Wide Gamut).
Matrix3 alexaWideGamutTo(ColorSpace space);

// ARRI Log C (v3), scene-linear, for one exposure index: t = c·log10(a·x + b) + d above `cut`, e·x + f below.
struct LogCCurve {
  double cut, a, b, c, d, e, f;

  static LogCCurve forExposureIndex(int exposureIndex);
  double encode(double linear) const;
  double decode(double encoded) const;
};

// ITU-R BT.709 transfer function (scene-linear to signal), unclipped, and its inverse.
double rec709Encode(double linear);
double rec709Decode(double encoded);

}  // namespace ArriRaw
