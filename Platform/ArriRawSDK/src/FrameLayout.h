// Internal: checking a frame file's header against its buffer, shared by the header read, the development and
// the sensor-data helpers so that they refuse the same files.
#pragma once

#include <cstdint>

#include "ArriRawSDK/ArriFileHeader.h"
#include "ArriRawSDK/ErrorValue.h"

namespace ArriRaw::detail {

// Largest image side accepted (the largest ALEXA sensor is 6560 wide); keeps every size product in range.
inline constexpr std::uint32_t kMaxImageSide = 16384;
// The header must at least reach past its last field that anyone reads.
inline constexpr std::uint32_t kMinHeaderSize = 1280;

struct FrameLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
};

// Copies the header out of the buffer (bytes beyond a short header read as zero) and checks it: signature,
// byte-order marker, header size, image size, data byte count and where the data lies.
ErrorValue parseFrame(const void* data, std::uint64_t size, ArriRawMeta::ArriFileHeaderV3& header, FrameLayout& layout);

}  // namespace ArriRaw::detail
