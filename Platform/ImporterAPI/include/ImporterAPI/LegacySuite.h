// "Vantrel Legacy Suite", version 1: the host's older conversions, kept because importers rely on them.
#pragma once

#include <cstdint>

namespace ImporterAPI {

struct LegacySuite1 {
  // 0: the host ticks of one frame at numerator / denominator frames per second, computed as the host
  // computes a clip's frame duration everywhere: ticks per second divided by the rate in double precision,
  // truncated. 0 with the duration in `ticks`; non-zero, with `ticks` untouched, for a numerator or
  // denominator ≤ 0 or a null `ticks`.
  std::int32_t (*FrameDurationFromRate)(std::int32_t numerator, std::int32_t denominator, std::int64_t* ticks);
};

}  // namespace ImporterAPI
