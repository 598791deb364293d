// A clip's frame rate as the exact fraction that movie files and players expect. The importer reports
// rates in thousandths (23976/1000); the cameras behind 23.976 record 24000/1001 frames per second.
#pragma once

#include <cstdint>
#include <optional>

namespace osprane {

struct ExactRate {
  std::int64_t numerator;
  std::int64_t denominator;
};

// The rate `value`/`scale` in lowest terms, or the NTSC rate n×1000/1001 that it rounds: 23976/1000 gives
// 24000/1001, 29970/1000 30000/1001, 25000/1000 25/1. Nothing when the clip reports no rate.
std::optional<ExactRate> ExactFrameRate(std::uint32_t value, std::uint32_t scale);

}  // namespace osprane
