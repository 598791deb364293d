// Work over the rows of a picture split into bands that run side by side on the process's CPU-bound pool:
// the one place where a picture's work is spread over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zilcore::threads {

// Converts rows [first, end) and answers whether that succeeded.
using ConvertRows = std::function<bool(std::int32_t first, std::int32_t end)>;

// Runs `convert` over rows [0, rows) of a picture of `bytes` bytes: a large picture in bands on the pool,
// with the calling thread taking bands as well (OpenImageIO's parallel_for_chunked), so the call completes
// even when every pool thread is busy (or is the caller). Bands never overlap and together cover every row
// once. True when every band succeeded. `convert` is never called after the return.
bool ConvertInRowBands(std::int32_t rows, std::size_t bytes, const ConvertRows& convert);

}  // namespace zilcore::threads
