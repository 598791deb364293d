// Frame buffers (VPix) and the suites that create, address, cache and release them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImporterAPI/SelectorRecords.h"
#include "ImporterAPI/VPixRecord.h"

namespace ImporterAPI {

inline constexpr std::int32_t kVPixAccessReadWrite = 2;

// "Vantrel VPix Suite", version 1.
struct VPixSuite1 {
  std::int32_t (*ReleaseBuffer)(VPixHandle buffer);                                         // 0
  std::int32_t (*GetPixelAddress)(VPixHandle buffer, std::int32_t access, char** address);  // 1: first pixel
  std::int32_t (*GetBounds)(VPixHandle buffer, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                            std::int32_t* bottom);                         // 2
  std::int32_t (*GetRowBytes)(VPixHandle buffer, std::int32_t* rowBytes);  // 3
  std::int32_t (*GetPixelAspectRatio)(VPixHandle buffer, std::int32_t* numerator,
                                      std::int32_t* denominator);  // 4
};

// "Vantrel VPix Creator 2 Suite", version 3.
struct VPixCreator2Suite3 {
  std::int32_t (*CreateBuffer)(VPixHandle* out, std::int32_t access, std::uint32_t pixelFormat, std::int32_t width,
                               std::int32_t height, bool flag, std::int32_t reserved, std::int32_t aspectNumerator,
                               std::int32_t aspectDenominator);  // 0
  std::int32_t (*CreateRawBuffer)(VPixHandle* out, std::int32_t access, std::uint32_t size,
                                  std::uint32_t alignment);  // 1
};

// "Vantrel VPix Cache Suite", version 6: decoded frames under (cache identifier, stream, frame number,
// format, settings bytes), raw frame files under (cache identifier, frame index). Found buffers are new
// references that the finder releases.
struct VPixCacheSuite6 {
  std::int32_t (*AddFrame)(std::int32_t cacheId, std::int32_t stream, VPixHandle frame, std::int32_t frameNumber,
                           const void* settings, std::int32_t settingsSize);  // 0
  std::int32_t (*FindFrame)(std::int32_t cacheId, std::int32_t stream, std::int32_t frameNumber,
                            std::int32_t formatCount, const FrameFormatRec* formats, VPixHandle* out,
                            const void* settings, std::int32_t settingsSize);                    // 1
  std::int32_t (*AddRawFrame)(std::int32_t cacheId, VPixHandle raw, std::int32_t frameIndex);    // 2
  std::int32_t (*FindRawFrame)(std::int32_t cacheId, std::int32_t frameIndex, VPixHandle* out);  // 3
};

// The decoder pixel format: four 16-bit samples per pixel whose bytes in memory read B, g, r, x.
inline constexpr std::uint32_t kDecoderPixelFormat = 0x78726742;

}  // namespace ImporterAPI
