#include "TransferLut.h"

#include <algorithm>
#include <cmath>

#include "ArriRawSDK/ColorScience.h"

namespace ArriRaw::detail {

TransferLut TransferLut::forEncoding(ColorEncoding encoding, int exposureIndex) {
  TransferLut lut;
  lut.mEncoding = encoding;
  lut.mExposureIndex = exposureIndex;
  if (encoding == ColorEncoding::Rec709) {
    lut.minExponent = -6;  // 1/64 is below the 0.018 knee
    lut.maxExponent = 0;   // clipped at 1
    lut.split = 0.018f;
    lut.toeSlope = 4.5f * 65535.0f;
    lut.toeOffset = 0.0f;
  } else {
    const LogCCurve curve = LogCCurve::forExposureIndex(exposureIndex);
    lut.minExponent = static_cast<int>(std::floor(std::log2(curve.cut)));
    // Up to where the curve reaches 1.0, which is 35 (EI 160) to 90 (EI 3200) times 18% grey.
    lut.maxExponent = std::max(lut.minExponent + 1, static_cast<int>(std::ceil(std::log2(curve.decode(1.0)))));
    lut.split = static_cast<float>(curve.cut);
    lut.toeSlope = static_cast<float>(curve.e * 65535.0);
    lut.toeOffset = static_cast<float>(curve.f * 65535.0);
  }
  lut.low = std::ldexp(1.0f, lut.minExponent);
  lut.high = std::ldexp(1.0f, lut.maxExponent);
  std::uint32_t bits;
  std::memcpy(&bits, &lut.low, 4);
  lut.baseBits = bits >> kMantissaShift;
  return lut;
}

void TransferLut::fill(float* entries) const {
  const LogCCurve curve = LogCCurve::forExposureIndex(mExposureIndex);
  const int count = entryCount();
  for (int i = 0; i < count; ++i) {
    const int octave = i >> kBitsPerOctave;
    const double mantissa = 1.0 + static_cast<double>(i & ((1 << kBitsPerOctave) - 1)) / (1 << kBitsPerOctave);
    const double x = std::ldexp(mantissa, minExponent + octave);
    const double y = mEncoding == ColorEncoding::Rec709 ? rec709Encode(std::min(x, 1.0)) : curve.encode(x);
    entries[i] = static_cast<float>(std::clamp(y, 0.0, 1.0) * 65535.0);
  }
}

}  // namespace ArriRaw::detail
