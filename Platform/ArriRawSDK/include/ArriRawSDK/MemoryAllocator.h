// The caller's memory functions. When a decoder has them, every block of working memory it uses comes from
// `allocate` and goes back through `release` (at the latest when the decoder is destroyed).
#pragma once

#include <cstdint>

#include "ArriRawSDK/ErrorValue.h"

namespace ArriRaw {

// Stores a new block of `byteCount` bytes at *block (null when none could be had).
using AllocateFunction = ErrorValue (*)(void** block, std::uint64_t byteCount);
// Frees *block, which came from the matching AllocateFunction with the same byte count, and stores null there.
using ReleaseFunction = ErrorValue (*)(void** block, std::uint64_t byteCount);

struct ArriRawMemoryAllocator {
  AllocateFunction allocate = nullptr;
  ReleaseFunction release = nullptr;
  void* reserved = nullptr;  // must be null
};

static_assert(sizeof(ArriRawMemoryAllocator) == 3 * sizeof(void*));

}  // namespace ArriRaw
