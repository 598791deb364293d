// Internal: the output transfer function (Log C or Rec 709) from scene-linear light to 16-bit codes, as the
// few constants that the row kernels evaluate directly; the vector kernels compute the logarithm themselves,
// which is exact to a small fraction of a code and needs no table lookups.
#pragma once

#include "ArriRawSDK/DecoderSettings.h"

namespace ArriRaw::detail {

struct TransferCurve {
  bool rec709 = false;
  // Straight toe, in codes: toeSlope * x + toeOffset for x at or below `cut`.
  float cut = 0.0f;
  float toeSlope = 0.0f;
  float toeOffset = 0.0f;
  // Above the toe, in codes. Log C: logGain * log2(inScale * x + inOffset) + outOffset. Rec 709:
  // logGain * 2^(0.45 log2 x) + outOffset, with x at most 1.
  float inScale = 1.0f;
  float inOffset = 0.0f;
  float logGain = 0.0f;
  float outOffset = 0.0f;

  static TransferCurve forEncoding(ColorEncoding encoding, int exposureIndex);

  // Codes (before rounding, already clamped to [0, 65535]) for one value; NaN gives 0. The portable path.
  float encode(float x) const;
};

}  // namespace ArriRaw::detail
