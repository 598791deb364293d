// The header fields the plug-in reads from a parsed frame header, each at its byte offset with its width and
// type, and the values derived from them. This is the only place that knows those offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <ArriRawSDK/RawImageMetadata.h>

namespace ARRIRAW::Header {

std::uint32_t HeaderVersion(const ArriRaw::RawImageMetadata& metadata);           // byte 12
std::uint32_t ImageWidth(const ArriRaw::RawImageMetadata& metadata);              // byte 20
std::uint32_t ImageHeight(const ArriRaw::RawImageMetadata& metadata);             // byte 24
std::uint32_t ActiveImageWidth(const ArriRaw::RawImageMetadata& metadata);        // byte 44
std::uint32_t ActiveImageHeight(const ArriRaw::RawImageMetadata& metadata);       // byte 48
std::uint32_t WhiteBalanceKelvin(const ArriRaw::RawImageMetadata& metadata);      // byte 92
float GreenTintFactor(const ArriRaw::RawImageMetadata& metadata);                 // byte 96
bool WhiteBalanceApplied(const ArriRaw::RawImageMetadata& metadata);              // byte 112
std::uint32_t ExposureIndex(const ArriRaw::RawImageMetadata& metadata);           // byte 116
std::uint32_t BlackLevel(const ArriRaw::RawImageMetadata& metadata);              // byte 120
bool HighlightDesaturation(const ArriRaw::RawImageMetadata& metadata);            // byte 184
std::uint32_t TargetColorSpace(const ArriRaw::RawImageMetadata& metadata);        // byte 188
float PixelAspectRatio(const ArriRaw::RawImageMetadata& metadata);                // byte 196
std::uint32_t ImageFlip(const ArriRaw::RawImageMetadata& metadata);               // byte 200
std::uint32_t CameraHardwareRevision(const ArriRaw::RawImageMetadata& metadata);  // byte 360
std::uint32_t CameraFirmwareRevision(const ArriRaw::RawImageMetadata& metadata);  // byte 364
std::uint32_t CameraSerialNumber(const ArriRaw::RawImageMetadata& metadata);      // byte 368
std::uint32_t CameraId(const ArriRaw::RawImageMetadata& metadata);                // byte 372
std::uint32_t CameraIndex(const ArriRaw::RawImageMetadata& metadata);             // byte 376
std::uint32_t FrameRate(const ArriRaw::RawImageMetadata& metadata);               // byte 420, frames per 1000 s
std::uint32_t StartTimecode(const ArriRaw::RawImageMetadata& metadata);           // byte 424, BCD hhmmssff
std::int32_t TimecodeFlags(const ArriRaw::RawImageMetadata& metadata);            // byte 432
std::array<std::uint8_t, 8> TimecodeUserBytes(const ArriRaw::RawImageMetadata& metadata);  // byte 1272

// How many bytes a frame file holds for its frame, read from the start of the file before it is parsed: the
// header length (byte 8) plus the image data byte count (byte 64). Whatever follows is not the frame's.
inline constexpr std::size_t kFrameLengthPrefixSize = 68;
std::uint64_t FrameLengthFromPrefix(const unsigned char (&prefix)[kFrameLengthPrefixSize]);

// Version 3 is the oldest header the plug-in understands (unsigned comparison).
inline constexpr std::uint32_t kMinHeaderVersion = 3;

// The timecode is written in drop-frame notation when the flag word's top bit is set.
bool IsDropFrameNotation(const ArriRaw::RawImageMetadata& metadata);

// Host ticks of one frame for a rate field (thousandths of a frame per second); a rate of 0 gives the largest
// duration there is.
std::int64_t FrameDurationFromRateField(std::uint32_t rateField);
std::int64_t FrameDurationTicks(const ArriRaw::RawImageMetadata& metadata);

}  // namespace ARRIRAW::Header
