// The frame buffer record that the host's VPix handles lead to. A handle is a pointer to a pointer to this
// record; the host, its suites and plug-ins all read it, so its leading fields are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ImporterAPI {

struct VPixBufferRec {
  // Bounds of the picture: width = right − left, height = bottom − top.
  std::int32_t left;    // 0
  std::int32_t top;     // 4
  std::int32_t right;   // 8
  std::int32_t bottom;  // 12
  // Bytes from one row in memory to the next, a multiple of 16. Rows are stored bottom-up: the first row in
  // memory is the picture's bottom row, the picture's top row is the last.
  std::int32_t rowBytes;  // 16
  // Back-end pixel format (zilmediatypes::BEPixelFormat).
  std::uint32_t pixelFormat;  // 20
  // Where the first row in memory (the picture's bottom row) starts: row y of memory starts at
  // baseAddress + y × rowBytes.
  void* baseAddress;  // 24
};
static_assert(offsetof(VPixBufferRec, left) == 0);
static_assert(offsetof(VPixBufferRec, top) == 4);
static_assert(offsetof(VPixBufferRec, right) == 8);
static_assert(offsetof(VPixBufferRec, bottom) == 12);
static_assert(offsetof(VPixBufferRec, rowBytes) == 16);
static_assert(offsetof(VPixBufferRec, pixelFormat) == 20);
static_assert(offsetof(VPixBufferRec, baseAddress) == 24);

// A frame buffer handle: a pointer to a pointer to the buffer record.
using VPixHandle = VPixBufferRec**;

}  // namespace ImporterAPI
