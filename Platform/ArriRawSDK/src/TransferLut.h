// Internal: the output transfer function (Log C or Rec 709, to 16-bit codes) as a table over the bits of the
// float input: a fixed number of entries per octave, interpolated linearly inside each, so relative precision
// is the same from the shadows to the highlights. Below the curve's linear toe the formula is used directly.
#pragma once

#include <cstdint>
#include <cstring>

#include "ArriRawSDK/DecoderSettings.h"

namespace ArriRaw::detail {

struct TransferLut {
  static constexpr int kBitsPerOctave = 11;
  static constexpr int kMantissaShift = 23 - kBitsPerOctave;

  int minExponent = 0;  // the table covers [2^minExponent, 2^maxExponent]
  int maxExponent = 0;
  float toeSlope = 0.0f;  // 16-bit codes per unit below `low`, where both curves are straight lines
  float low = 0.0f, high = 0.0f;  // 2^minExponent, 2^maxExponent
  std::uint32_t baseBits = 0;     // float bits of `low` shifted down to table index units
  const float* table = nullptr;   // entryCount() values in 16-bit code units, each at the middle of its bin

  int entryCount() const { return ((maxExponent - minExponent) << kBitsPerOctave) + 1; }

  // Fills the curve's parameters for the encoding and exposure index; the caller then provides `entryCount()`
  // floats and calls fill().
  static TransferLut forEncoding(ColorEncoding encoding, int exposureIndex);
  void fill(float* entries) const;

  // 16-bit codes for n scene-linear values (already in output primaries). Branch-free, so that a picture's
  // content does not decide its speed.
  void apply(const float* in, std::uint16_t* out, int n) const;

  // The portable form of apply(); a vector form with gathers gives the same codes where the CPU has one.
  inline void applyScalar(const float* in, std::uint16_t* out, int n) const {
    const float lo = low, hi = high, slope = toeSlope;
    const std::uint32_t base = baseBits;
    const float* t = table;
    for (int i = 0; i < n; ++i) {
      const float x = in[i];
      // Written so that NaN lands on `lo` rather than outside the table.
      // (One comparison per statement, so that each becomes a min or max instruction.)
      float clamped = x > lo ? x : lo;
      clamped = clamped < hi ? clamped : hi;
      std::uint32_t bits;
      std::memcpy(&bits, &clamped, 4);
      const float offset = x - lo;
      const float below = offset < 0.0f ? offset : 0.0f;
      float y = t[(bits >> kMantissaShift) - base] + slope * below;
      y = y > 0.0f ? y : 0.0f;
      y = y < 65535.0f ? y : 65535.0f;
      out[i] = static_cast<std::uint16_t>(static_cast<int>(y + 0.5f));
    }
  }

 private:
  ColorEncoding mEncoding = ColorEncoding::LogC;
  int mExposureIndex = 800;
};

}  // namespace ArriRaw::detail
