// The header at the start of every ARRIRAW frame file, as a record laid over its bytes (little-endian, which is
// also the byte order of every machine this SDK runs on). Only the fields that readers and the clip maker use
// have names; everything between them is kept as reserved bytes so that a parsed record reproduces the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ArriRawMeta {

inline constexpr std::uint32_t kByteOrderMarker = 0x12345678;
inline constexpr std::uint32_t kHeaderSizeV3 = 4096;
inline constexpr std::uint32_t kHeaderVersion3 = 3;
// Written at byte 16 by cameras; independent readers expect it, this SDK does not interpret it.
inline constexpr std::uint32_t kImageFormatCode = 0x3C;
inline constexpr std::size_t kCameraModelLength = 64;

struct ArriFileHeaderV3 {
  char signature[4];                     //   0 "ARRI"
  std::uint32_t byteOrderMarker;         //   4 kByteOrderMarker
  std::uint32_t headerSize;              //   8 header length = offset of the image data
  std::uint32_t headerVersion;           //  12
  std::uint32_t imageFormatCode;         //  16 kImageFormatCode
  std::uint32_t imageWidth;              //  20 pixels of the full sensor image
  std::uint32_t imageHeight;             //  24
  std::uint8_t reserved28[16];           //  28
  std::uint32_t activeImageWidth;        //  44 centred part of the image that the clip shows
  std::uint32_t activeImageHeight;       //  48
  std::uint8_t reserved52[12];           //  52
  std::uint32_t imageDataSize;           //  64 byte count of the packed image data
  std::uint8_t reserved68[24];           //  68
  std::uint32_t whiteBalanceKelvin;      //  92 white balance recorded with the image
  float greenTintFactor;                 //  96 green-magenta tint recorded with the image
  std::uint8_t reserved100[12];          // 100
  std::uint32_t whiteBalanceApplied;     // 112 flag: white balance applied in the camera
  std::uint32_t exposureIndex;           // 116 exposure index recorded with the image
  std::uint32_t blackLevel;              // 120 sensor code of no light, 12-bit scale
  std::uint8_t reserved124[60];          // 124
  std::uint32_t highlightDesaturation;   // 184 flag
  std::uint32_t targetColorSpace;        // 188 0 Rec 709, 1 ITU P3, 2 ARRI film colour
  std::uint8_t reserved192[4];           // 192
  float pixelAspectRatio;                // 196 correction factor to square pixels
  std::uint32_t imageFlip;               // 200 0 none, 1 horizontal, 2 vertical, 3 both
  std::uint8_t reserved204[156];         // 204
  std::uint32_t cameraHardwareRevision;  // 360
  std::uint32_t cameraFirmwareRevision;  // 364
  std::uint32_t cameraSerialNumber;      // 368
  std::uint32_t cameraId;                // 372
  std::uint32_t cameraIndex;             // 376 set by the user
  std::uint8_t reserved380[40];          // 380
  std::uint32_t frameRate;               // 420 thousandths of a frame per second
  std::uint32_t startTimecode;           // 424 eight BCD digits hhmmssff, most significant first
  std::uint8_t reserved428[4];           // 428
  std::int32_t timecodeFlags;            // 432 top bit: drop-frame notation
  std::uint8_t reserved436[232];         // 436
  char cameraModel[kCameraModelLength];  // 668 zero-terminated, e.g. "ALEXA"
  std::uint8_t reserved732[540];         // 732
  std::uint8_t timecodeUserBits[8];      // 1272 travel with the timecode, not interpreted
  std::uint8_t reserved1280[2816];       // 1280
};

static_assert(sizeof(ArriFileHeaderV3) == kHeaderSizeV3);
static_assert(offsetof(ArriFileHeaderV3, signature) == 0);
static_assert(offsetof(ArriFileHeaderV3, byteOrderMarker) == 4);
static_assert(offsetof(ArriFileHeaderV3, headerSize) == 8);
static_assert(offsetof(ArriFileHeaderV3, headerVersion) == 12);
static_assert(offsetof(ArriFileHeaderV3, imageFormatCode) == 16);
static_assert(offsetof(ArriFileHeaderV3, imageWidth) == 20);
static_assert(offsetof(ArriFileHeaderV3, imageHeight) == 24);
static_assert(offsetof(ArriFileHeaderV3, activeImageWidth) == 44);
static_assert(offsetof(ArriFileHeaderV3, activeImageHeight) == 48);
static_assert(offsetof(ArriFileHeaderV3, imageDataSize) == 64);
static_assert(offsetof(ArriFileHeaderV3, whiteBalanceKelvin) == 92);
static_assert(offsetof(ArriFileHeaderV3, greenTintFactor) == 96);
static_assert(offsetof(ArriFileHeaderV3, whiteBalanceApplied) == 112);
static_assert(offsetof(ArriFileHeaderV3, exposureIndex) == 116);
static_assert(offsetof(ArriFileHeaderV3, blackLevel) == 120);
static_assert(offsetof(ArriFileHeaderV3, highlightDesaturation) == 184);
static_assert(offsetof(ArriFileHeaderV3, targetColorSpace) == 188);
static_assert(offsetof(ArriFileHeaderV3, pixelAspectRatio) == 196);
static_assert(offsetof(ArriFileHeaderV3, imageFlip) == 200);
static_assert(offsetof(ArriFileHeaderV3, cameraHardwareRevision) == 360);
static_assert(offsetof(ArriFileHeaderV3, cameraFirmwareRevision) == 364);
static_assert(offsetof(ArriFileHeaderV3, cameraSerialNumber) == 368);
static_assert(offsetof(ArriFileHeaderV3, cameraId) == 372);
static_assert(offsetof(ArriFileHeaderV3, cameraIndex) == 376);
static_assert(offsetof(ArriFileHeaderV3, frameRate) == 420);
static_assert(offsetof(ArriFileHeaderV3, startTimecode) == 424);
static_assert(offsetof(ArriFileHeaderV3, timecodeFlags) == 432);
static_assert(offsetof(ArriFileHeaderV3, cameraModel) == 668);
static_assert(offsetof(ArriFileHeaderV3, timecodeUserBits) == 1272);

}  // namespace ArriRawMeta
