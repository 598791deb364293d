#include "FrameRate.h"

#include <cmath>
#include <numeric>

namespace osprane {

std::optional<ExactRate> ExactFrameRate(std::uint32_t value, std::uint32_t scale) {
  if (value == 0 || scale == 0) return std::nullopt;
  if (value % scale != 0) {
    // A rate 1000/1001 of a whole rate, written to the scale's precision (truncated or rounded).
    const double perSecond = static_cast<double>(value) / scale;
    const double whole = std::round(perSecond * 1001.0 / 1000.0);
    if (whole >= 1.0 && std::fabs(whole * 1000.0 / 1001.0 - perSecond) * scale < 1.0) {
      return ExactRate{static_cast<std::int64_t>(whole) * 1000, 1001};
    }
  }
  const std::uint32_t divisor = std::gcd(value, scale);
  return ExactRate{value / divisor, scale / divisor};
}

}  // namespace osprane
