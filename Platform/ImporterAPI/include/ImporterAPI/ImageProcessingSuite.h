// "Vantrel Image Processing Suite", version 2: pixel conversion between the host's buffer formats.
#pragma once

#include <cstdint>

namespace ImporterAPI {

// The 8-bit formats of preview buffers, four 8-bit samples per pixel whose bytes in memory read b, g, r, x
// and b, g, r, a: a buffer is made as the first and converted into as the second.
inline constexpr std::uint32_t kPreviewPixelFormatBgrx8 = 0x78726762;
inline constexpr std::uint32_t kPreviewPixelFormatBgra8 = 0x61726762;

// The conversion quality the preview asks for.
inline constexpr std::int32_t kConvertQualityPreview = 3;

struct ImageProcessingSuite2 {
  // 0 to 3 belong to the host's image tools the plug-in does not use; they take no arguments here, so a
  // caller that reaches one by mistake gets a failure and nothing else.
  std::int32_t (*Reserved0)();
  std::int32_t (*Reserved1)();
  std::int32_t (*Reserved2)();
  std::int32_t (*Reserved3)();
  // 4: converts a picture of one format into a buffer of another, row by row from the first row in memory.
  // The `reserved` words are 0. Answers 0 on success.
  std::int32_t (*ConvertPixels)(std::uint32_t srcFormat, std::int32_t srcWidth, std::int32_t srcHeight,
                                std::int32_t srcRowBytes, std::int32_t srcReserved, const void* srcPixels,
                                std::uint32_t dstFormat, std::int32_t dstWidth, std::int32_t dstHeight,
                                std::int32_t dstRowBytes, std::int32_t dstReserved, void* dstPixels,
                                std::int32_t quality);
};

}  // namespace ImporterAPI
