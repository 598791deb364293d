/*
 * Reduces either output encoding to a straight toe and a curve above it, with constants already
 * scaled to 16-bit codes. They are worked out once per encoding, and encode then picks the segment
 * by comparing the input with the cut. The exposure index matters only for Log C.
 */
#include "TransferCurve.h"

#include <cmath>

#include "ArriRawSDK/ColorScience.h"

namespace ArriRaw::detail {

namespace {
constexpr double kCodes = 65535.0;
constexpr float kRec709Exponent = 0.45f;
}  // namespace

TransferCurve TransferCurve::forEncoding(ColorEncoding encoding, int exposureIndex) {
  TransferCurve t;
  if (encoding == ColorEncoding::Rec709) {
    t.rec709 = true;
    t.cut = 0.018f;
    t.toeSlope = static_cast<float>(4.5 * kCodes);
    t.toeOffset = 0.0f;
    t.logGain = static_cast<float>(1.099 * kCodes);
    t.outOffset = static_cast<float>(-0.099 * kCodes);
    return t;
  }
  const LogCCurve curve = LogCCurve::forExposureIndex(exposureIndex);
  t.cut = static_cast<float>(curve.cut);
  t.toeSlope = static_cast<float>(curve.e * kCodes);
  t.toeOffset = static_cast<float>(curve.f * kCodes);
  t.inScale = static_cast<float>(curve.a);
  t.inOffset = static_cast<float>(curve.b);
  // log10(v) equals log2(v) * log10(2), so putting that factor into the gain lets encode use log2.
  t.logGain = static_cast<float>(curve.c * std::log10(2.0) * kCodes);
  t.outOffset = static_cast<float>(curve.d * kCodes);
  return t;
}

float TransferCurve::encode(float x) const {
  // Written so that NaN takes the toe (and ends at 0) rather than reaching the logarithm.
  float y;
  if (x > cut) {
    if (rec709) {
      // Input is capped at 1, where 1.099 - 0.099 gives full scale.
      y = logGain * std::exp2(kRec709Exponent * std::log2(x < 1.0f ? x : 1.0f)) + outOffset;
    } else {
      y = logGain * std::log2(inScale * (x < 1e6f ? x : 1e6f) + inOffset) + outOffset;
    }
  } else {
    y = toeSlope * (x > -1.0f ? x : -1.0f) + toeOffset;
  }
  y = y > 0.0f ? y : 0.0f;
  return y < 65535.0f ? y : 65535.0f;
}

}  // namespace ArriRaw::detail
