// The shape of a pixel: width over height, as a fraction.
#pragma once

#include <cstdint>

namespace zilmediatypes {

class PixelAspectRatio {
 public:
  constexpr PixelAspectRatio() = default;
  constexpr PixelAspectRatio(std::int32_t numerator, std::int32_t denominator)
      : mNumerator(numerator), mDenominator(denominator) {}

  constexpr std::int32_t GetNumerator() const { return mNumerator; }
  constexpr std::int32_t GetDenominator() const { return mDenominator; }
  // Both parts positive: a ratio a frame can have.
  constexpr bool IsValid() const { return mNumerator > 0 && mDenominator > 0; }
  constexpr double ToDouble() const { return static_cast<double>(mNumerator) / mDenominator; }

  // Equal as fractions: 2:2 is square like 1:1.
  friend constexpr bool operator==(const PixelAspectRatio& a, const PixelAspectRatio& b) {
    return static_cast<std::int64_t>(a.mNumerator) * b.mDenominator ==
           static_cast<std::int64_t>(b.mNumerator) * a.mDenominator;
  }

 private:
  std::int32_t mNumerator = 1;
  std::int32_t mDenominator = 1;
};

inline constexpr PixelAspectRatio kSquarePixels{1, 1};

}  // namespace zilmediatypes
