/*
 * Reads single values out of a parsed frame header by byte offset and derives a few results from
 * them. The accessors all go through one template that copies the bytes, so an accessor's return
 * type and offset together define the field. Two further functions work without a parsed header:
 * one adds up a frame's length from the first bytes of a file, the other turns a raw rate value
 * into host ticks. Nothing here keeps state.
 */
#include "ArriHeader.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include <ImporterAPI/Results.h>

namespace ARRIRAW::Header {
namespace {

// Reads a field by its byte offset in the header record, so that each offset below reads as the header's
// own table does.
template <typename T>
T Field(const ArriRaw::RawImageMetadata& metadata, std::size_t offset) {
  // The offset is not checked, so offset plus sizeof(T) must stay within the header record. The
  // bytes are taken as they lie, without any swap.
  const auto& header = metadata.arriFileHeader();
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  // Copying the bytes, instead of casting the address to a T pointer, avoids alignment and
  // aliasing trouble at any offset; the assertion above limits T to types for which such a copy is
  // valid.
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&header) + offset, sizeof(T));
  return value;
}

}  // namespace

std::uint32_t HeaderVersion(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 12); }
std::uint32_t ImageWidth(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 20); }
std::uint32_t ImageHeight(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 24); }
std::uint32_t ActiveImageWidth(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 44); }
std::uint32_t ActiveImageHeight(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 48); }
std::uint32_t WhiteBalanceKelvin(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 92); }
float GreenTintFactor(const ArriRaw::RawImageMetadata& m) { return Field<float>(m, 96); }
bool WhiteBalanceApplied(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 112) != 0; }
std::uint32_t ExposureIndex(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 116); }
std::uint32_t BlackLevel(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 120); }
bool HighlightDesaturation(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 184) != 0; }
std::uint32_t TargetColorSpace(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 188); }
float PixelAspectRatio(const ArriRaw::RawImageMetadata& m) { return Field<float>(m, 196); }
std::uint32_t ImageFlip(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 200); }
std::uint32_t CameraHardwareRevision(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 360); }
std::uint32_t CameraFirmwareRevision(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 364); }
std::uint32_t CameraSerialNumber(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 368); }
std::uint32_t CameraId(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 372); }
std::uint32_t CameraIndex(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 376); }
std::uint32_t FrameRate(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 420); }
std::uint32_t StartTimecode(const ArriRaw::RawImageMetadata& m) { return Field<std::uint32_t>(m, 424); }
std::int32_t TimecodeFlags(const ArriRaw::RawImageMetadata& m) { return Field<std::int32_t>(m, 432); }
std::array<std::uint8_t, 8> TimecodeUserBytes(const ArriRaw::RawImageMetadata& m) {
  return Field<std::array<std::uint8_t, 8>>(m, 1272);
}

// The flag word is read as signed, so the sign test is a test of bit 31: 0x80000000 is negative,
// 0x7FFFFFFF is not.
bool IsDropFrameNotation(const ArriRaw::RawImageMetadata& m) { return TimecodeFlags(m) < 0; }

std::uint64_t FrameLengthFromPrefix(const unsigned char (&prefix)[kFrameLengthPrefixSize]) {
  std::uint32_t headerLength = 0;
  std::uint32_t dataLength = 0;
  std::memcpy(&headerLength, prefix + 8, sizeof(headerLength));
  // This read takes bytes 64 to 67 and ends exactly at the 68-byte prefix size; a field further on
  // would need a larger prefix.
  std::memcpy(&dataLength, prefix + 64, sizeof(dataLength));
  // One operand is widened before the addition, so lengths that together exceed 32 bits do not
  // wrap.
  return std::uint64_t{headerLength} + dataLength;
}

std::int64_t FrameDurationFromRateField(std::uint32_t rateField) {
  const double framesPerSecond = static_cast<double>(rateField) / 1000.0;
  // Only a rate field of 0 gives exactly 0.0 here, and it leaves before the host's conversion sees
  // it. A field of 24000 goes on as 24.0, one of 23976 as 23.976.
  if (framesPerSecond == 0.0) return std::numeric_limits<std::int64_t>::max();
  return ImporterAPI::TicksPerFrameAtRate(framesPerSecond);
}

std::int64_t FrameDurationTicks(const ArriRaw::RawImageMetadata& m) { return FrameDurationFromRateField(FrameRate(m)); }

}  // namespace ARRIRAW::Header
