// Internal: the output transfer function (Log C or Rec 709, to 16-bit codes) as a table over the bits of the
// float input: a fixed number of entries per octave, interpolated linearly inside each, so relative precision
// is the same from the shadows to the highlights. Below the curve's linear toe the formula is used directly.
#pragma once

#include <cstdint>
#include <cstring>

#include "ArriRawSDK/DecoderSettings.h"

namespace ArriRaw::detail {

struct TransferLut {
  static constexpr int kBitsPerOctave = 8;
  static constexpr int kMantissaShift = 23 - kBitsPerOctave;
  static constexpr float kFractionScale = 1.0f / static_cast<float>(1 << kMantissaShift);

  int minExponent = 0;  // the table covers [2^minExponent, 2^maxExponent]
  int maxExponent = 0;
  float split = 0.0f;   // at and below: toeSlope · x + toeOffset
  float toeSlope = 0.0f;
  float toeOffset = 0.0f;
  float low = 0.0f, high = 0.0f;  // 2^minExponent, 2^maxExponent
  std::uint32_t baseBits = 0;     // float bits of `low` shifted down to table index units
  const float* table = nullptr;   // entryCount() values in 16-bit code units (0..65535)

  int entryCount() const { return ((maxExponent - minExponent) << kBitsPerOctave) + 2; }

  // Fills the curve's parameters for the encoding and exposure index; the caller then provides `entryCount()`
  // floats and calls fill().
  static TransferLut forEncoding(ColorEncoding encoding, int exposureIndex);
  void fill(float* entries) const;

  // 16-bit code for a scene-linear value (already in output primaries).
  inline float apply(float x) const {
    // Written so that NaN lands on `low` rather than outside the table.
    const float clamped = !(x >= low) ? low : (x > high ? high : x);
    std::uint32_t bits;
    std::memcpy(&bits, &clamped, 4);
    const std::uint32_t index = (bits >> kMantissaShift) - baseBits;
    const float fraction = static_cast<float>(bits & ((1u << kMantissaShift) - 1)) * kFractionScale;
    const float a = table[index], b = table[index + 1];
    const float fromTable = a + fraction * (b - a);
    const float fromToe = toeSlope * x + toeOffset;
    float y = x <= split ? fromToe : fromTable;
    y = y < 0.0f ? 0.0f : (y > 65535.0f ? 65535.0f : y);
    return y;
  }

 private:
  ColorEncoding mEncoding = ColorEncoding::LogC;
  int mExposureIndex = 800;
};

}  // namespace ArriRaw::detail
