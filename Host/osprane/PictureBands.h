// The export's own per-pixel stages (looks, scene-linear light, resizing) over a picture's rows in bands that
// run side by side on the process's CPU-bound pool (zilcore's row bands).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace osprane {

// Runs `work` over rows [0, rows) of a picture of `bytes` bytes, in bands that never overlap and together
// cover every row once; the calling thread takes bands too. Returns when every band is done; rethrows the
// first exception a band threw.
void InPictureBands(std::int32_t rows, std::size_t bytes, const std::function<void(std::int32_t, std::int32_t)>& work);

}  // namespace osprane
