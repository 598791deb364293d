/*
 * Turns a white, a tint and an exposure index into per-channel gains between scene-linear light
 * and the sensor signal, and supplies the matrices and transfer curves for the output. A Kelvin
 * value becomes a chromaticity, then XYZ, then ALEXA Wide Gamut RGB, which the exposure scales;
 * development takes the reciprocals of the recording gains, so the two directions cannot drift
 * apart. Header values pass through one function that fills in defaults, so recording and
 * development read a frame alike.
 */
#include "ArriRawSDK/ColorScience.h"

#include <algorithm>
#include <cmath>

namespace ArriRaw {
namespace {

constexpr Chromaticity kD65{0.3127, 0.3290};

// Kim et al.'s cubic spline through the Planckian locus (1667 K to 25000 K).
Chromaticity planckianChromaticity(double t) {
  // x is fitted to the temperature and y to x, each in its own pieces, so the 2222 K limit
  // concerns y alone. The caller must have clamped t to the locus range. 5600 K gives about
  // (0.330, 0.339).
  const double t2 = t * t, t3 = t2 * t;
  double x;
  if (t <= 4000.0) {
    x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
  } else {
    x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
  }
  const double x2 = x * x, x3 = x2 * x;
  double y;
  if (t <= 2222.0) {
    y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
  } else if (t <= 4000.0) {
    y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
  } else {
    y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
  }
  return {x, y};
}

// CIE daylight locus, defined from 4000 K.
Chromaticity daylightChromaticity(double t) {
  if (t < 4000.0) return planckianChromaticity(t);
  const double t2 = t * t, t3 = t2 * t;
  // Two fits in 1/t join at 7000 K, and y follows from x by a parabola. 6500 K gives about
  // (0.3128, 0.3292), close to kD65.
  const double x = t <= 7000.0 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / t3 + 1.9018e6 / t2 + 0.24748e3 / t + 0.237040;
  return {x, -3.0 * x * x + 2.87 * x - 0.275};
}

}  // namespace

// NaN is caught before std::clamp, which would hand it back unchanged, and becomes 5600 K; 500 K
// is raised to 1667 K.
Chromaticity whiteChromaticity(Illumination illumination, double kelvin) {
  // NaN and out-of-range values land on the nearest end of the locus rather than producing NaN colours.
  const double t = std::isnan(kelvin) ? 5600.0 : std::clamp(kelvin, kMinLocusKelvin, kMaxLocusKelvin);
  return illumination == Illumination::Daylight ? daylightChromaticity(t) : planckianChromaticity(t);
}

Rgb lightRgb(Illumination illumination, double kelvin, double greenMagentaTint) {
  const Chromaticity w = whiteChromaticity(illumination, kelvin);
  const Rgb xyz{w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
  static const Matrix3 kXyzToAwg = invert(alexaWideGamutToXyz());
  Rgb rgb = apply(kXyzToAwg, xyz);
  const double tint = std::isnan(greenMagentaTint) ? 0.0 : greenMagentaTint;
  // Copied before the loop: c refers into rgb, so dividing by rgb[1] itself would leave blue
  // divided by 1.
  const double green = rgb[1];
  for (double& c : rgb) c /= green;
  // Applied after the normalisation, which would otherwise cancel it. A tint of 8 gives 2^0.5,
  // about 1.41 times the green.
  rgb[1] *= std::exp2(tint * kTintStopsPerUnit);
  return rgb;
}

Rgb sceneToSensorGains(Illumination illumination, double kelvin, double greenMagentaTint, int exposureIndex) {
  const Rgb light = lightRgb(illumination, kelvin, greenMagentaTint);
  // At EI 800 this is 1/8, so a green of 8.0 at tint 0 just fills the site; at EI 1600 it is 1/16.
  // The lower bound of 1 keeps a zero or negative index from breaking the division.
  const double exposure = 800.0 / (static_cast<double>(std::max(exposureIndex, 1)) * kSceneAtSensorWhite);
  return {light[0] * exposure, light[1] * exposure, light[2] * exposure};
}

Rgb sensorToSceneGains(Illumination illumination, double kelvin, double greenMagentaTint, int exposureIndex) {
  const Rgb forward = sceneToSensorGains(illumination, kelvin, greenMagentaTint, exposureIndex);
  return {1.0 / forward[0], 1.0 / forward[1], 1.0 / forward[2]};
}

RecordedExposure recordedExposure(const ArriRawMeta::ArriFileHeaderV3& header) {
  RecordedExposure r{};
  r.kelvin = header.whiteBalanceKelvin != 0 ? static_cast<double>(header.whiteBalanceKelvin) : 5600.0;
  r.tint = std::isfinite(header.greenTintFactor) ? static_cast<double>(header.greenTintFactor) : 0.0;
  // Zero and values above 100000 count as not recorded; the upper limit also keeps the cast to int
  // in range.
  r.exposureIndex =
      header.exposureIndex != 0 && header.exposureIndex <= 100000 ? static_cast<int>(header.exposureIndex) : 800;
  r.whiteBalanceApplied = header.whiteBalanceApplied != 0;
  return r;
}

Rgb recordingGains(const ArriRawMeta::ArriFileHeaderV3& header) {
  const RecordedExposure r = recordedExposure(header);
  if (r.whiteBalanceApplied) {
    const double exposure = 800.0 / (r.exposureIndex * kSceneAtSensorWhite);
    return {exposure, exposure, exposure};
  }
  return sceneToSensorGains(Illumination::CorrelatedColorTemperature, r.kelvin, r.tint, r.exposureIndex);
}

Rgb developmentGains(const ArriRawMeta::ArriFileHeaderV3& header, const ArriRawDecoderSettings& settings) {
  const RecordedExposure r = recordedExposure(header);
  Rgb gains = settings.getUseGivenWhite()
                  ? sensorToSceneGains(settings.getIllumination(), settings.getCorrelatedColorTemperature(),
                                       settings.getGreenMagentaTint(), settings.getISO())
                  : sensorToSceneGains(Illumination::CorrelatedColorTemperature, r.kelvin, r.tint, settings.getISO());
  // The reciprocal gains divide by the adopted light, but this data already lacks the recorded
  // light's colour, so that is multiplied back in. When both whites agree the two cancel, leaving
  // 8 · EI / 800 in each channel.
  if (r.whiteBalanceApplied) {
    const Rgb light = lightRgb(Illumination::CorrelatedColorTemperature, r.kelvin, r.tint);
    for (int c = 0; c < 3; ++c) gains[c] *= light[c];
  }
  return gains;
}

Matrix3 rgbToXyzMatrix(Chromaticity red, Chromaticity green, Chromaticity blue, Chromaticity white) {
  auto column = [](Chromaticity c) { return Rgb{c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; };
  const Rgb r = column(red), g = column(green), b = column(blue), w = column(white);
  const Matrix3 primaries{{{r[0], g[0], b[0]}, {r[1], g[1], b[1]}, {r[2], g[2], b[2]}}};
  // Solves for the amount of each primary that together make the white, so RGB (1, 1, 1) maps to
  // the white with Y = 1. Every y must be non-zero.
  const Rgb s = apply(invert(primaries), w);
  Matrix3 m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = primaries[i][j] * s[j];
  }
  return m;
}

// Transposed cofactors over the determinant. The matrix must not be singular: primaries on one
// line would make det zero and the result infinite or NaN.
Matrix3 invert(const Matrix3& m) {
  const double a = m[0][0], b = m[0][1], c = m[0][2];
  const double d = m[1][0], e = m[1][1], f = m[1][2];
  const double g = m[2][0], h = m[2][1], i = m[2][2];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  const double k = 1.0 / det;
  return Matrix3{{{A * k, -(b * i - c * h) * k, (b * f - c * e) * k},
                  {B * k, (a * i - c * g) * k, -(a * f - c * d) * k},
                  {C * k, -(a * h - b * g) * k, (a * e - b * d) * k}}};
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    }
  }
  return m;
}

Rgb apply(const Matrix3& m, const Rgb& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Blue's negative y is intended: this primary lies outside the visible colours and its luminance
// weight comes out negative.
Matrix3 alexaWideGamutToXyz() { return rgbToXyzMatrix({0.6840, 0.3130}, {0.2210, 0.8480}, {0.0861, -0.1020}, kD65); }

Matrix3 alexaWideGamutTo(ColorSpace space) {
  switch (space) {
    case ColorSpace::Rec709:
      // The right-hand matrix acts first. Both sides share kD65, so neutral stays neutral without
      // chromatic adaptation; colours outside the target primaries come out negative.
      return multiply(invert(rgbToXyzMatrix({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, kD65)), alexaWideGamutToXyz());
    case ColorSpace::P3D65:
      return multiply(invert(rgbToXyzMatrix({0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}, kD65)),
                      alexaWideGamutToXyz());
    case ColorSpace::AlexaWideGamut: break;
  }
  return Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

LogCCurve LogCCurve::forExposureIndex(int exposureIndex) {
  // ARRI's construction of Log C (v3): the encoding gain falls by 0.11/3 per stop above EI 400; 18% grey
  // encodes to 400/1023 at every exposure index; the linear toe meets the log segment tangentially at 1/9 of
  // the log argument and reaches 95/1023 at zero light (solved by three fixed-point steps, as published).
  constexpr double kNominalExposureIndex = 400.0;
  constexpr double kEncodingGain = 500.0 / 1023.0 * 0.525;
  constexpr double kEncodingOffset = 400.0 / 1023.0;
  constexpr double kBlackCode = 95.0 / 1023.0;
  constexpr double kCut = 1.0 / 9.0;
  // Tangent to log10 at 1/9: slope 1 / (x · ln 10), about 3.909, and the offset that makes line
  // and curve meet there.
  const double slope = 1.0 / (kCut * std::log(10.0));
  const double offset = std::log10(kCut) - slope * kCut;
  const double ei = static_cast<double>(std::max(exposureIndex, 1));
  const double gain = (std::log2(ei / kNominalExposureIndex) * (0.89 - 1.0) / 3.0 + 1.0) * kEncodingGain;
  double encodingOffset = kEncodingOffset;
  double nz = 0.0;
  // Each pass finds nz from the black code using the last offset, then resets the offset so that
  // 0.18, whose log argument is 1 + nz, encodes to 400/1023. Ending on the offset keeps grey exact
  // while black is met closely. EI 800 gives b ≈ 0.0523 and d ≈ 0.3855.
  for (int i = 0; i < 3; ++i) {
    nz = ((kBlackCode - encodingOffset) / gain - offset) / slope;
    encodingOffset = kEncodingOffset - std::log10(1.0 + nz) * gain;
  }
  LogCCurve curve{};
  curve.a = 1.0 / 0.18;
  curve.b = nz;
  curve.c = gain;
  curve.d = encodingOffset;
  // The linear value whose log argument a·x + b equals 1/9, about 0.0106 at EI 800.
  curve.cut = (kCut - nz) / curve.a;
  curve.e = slope * curve.a * gain;
  curve.f = gain * (slope * nz + offset) + encodingOffset;
  return curve;
}

double LogCCurve::encode(double x) const { return x > cut ? c * std::log10(a * x + b) + d : e * x + f; }

// e · cut + f is the encoded value at the cut, so each value returns through the branch that
// encoded it.
double LogCCurve::decode(double t) const {
  return t > e * cut + f ? (std::pow(10.0, (t - d) / c) - b) / a : (t - f) / e;
}

// Negative light stays on the straight part, where pow would give NaN. 0.18 encodes to about
// 0.409.
double rec709Encode(double x) { return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099; }

// 0.081 is 4.5 · 0.018, the encoded end of the straight part.
double rec709Decode(double v) { return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45); }

}  // namespace ArriRaw
