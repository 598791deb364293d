// Work over the rows of a frame split into bands that run side by side on the host's CPU-bound pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ARRIRAW {

// Converts rows [first, end) and answers whether that succeeded.
using ConvertRows = std::function<bool(std::int32_t first, std::int32_t end)>;

// Runs `convert` over rows [0, rows) of a frame of `bytes` bytes: a large frame in bands on the host's pool,
// with the calling thread taking bands as well, so the call completes even when every pool thread is busy
// (or is the caller). True when every band succeeded. `convert` is never called after the return.
bool ConvertInRowBands(std::int32_t rows, std::size_t bytes, const ConvertRows& convert);

}  // namespace ARRIRAW
