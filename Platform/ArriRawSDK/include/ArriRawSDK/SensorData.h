// The packed sensor data of a frame file, for tools and cross-checks: 12-bit samples row by row, taken in pairs
// with the two swapped (the odd column's sample first), written as one continuous bit stream, most significant
// bit first, in 32-bit words stored little-endian. The colour filter pattern is GRBG (row 0: G R G R ...,
// row 1: B G B G ...).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ArriRawSDK/ErrorValue.h"

namespace ArriRaw {

inline constexpr std::uint16_t kSensorWhiteCode = 4095;

enum class CfaColor : int { Red = 0, Green = 1, Blue = 2 };

// Colour of the filter over sensor pixel (x, y).
constexpr CfaColor cfaColorAt(std::uint32_t x, std::uint32_t y) {
  if ((y & 1u) == 0) return (x & 1u) == 0 ? CfaColor::Green : CfaColor::Red;
  return (x & 1u) == 0 ? CfaColor::Blue : CfaColor::Green;
}

// Bytes of packed data for a width × height image (whole 32-bit words); 0 when the count does not fit.
std::uint64_t packedSensorDataSize(std::uint32_t width, std::uint32_t height);

// Packs width × height samples (row by row; only the low 12 bits count) into `out`, which holds
// packedSensorDataSize(width, height) bytes. Width must be even.
ErrorValue packSensorData(const std::uint16_t* samples, std::uint32_t width, std::uint32_t height, void* out,
                          std::uint64_t outSize);

// Unpacks the sensor samples of a whole frame file (header checked as ArriRawImageDecoder::read does) into
// `samples`, which holds width × height values of the header's image size, row by row.
ErrorValue unpackSensorData(const void* fileData, std::uint64_t fileSize, std::uint16_t* samples,
                            std::uint64_t sampleCount);

}  // namespace ArriRaw
