// Pixel formats. Interfaces name a format by a four-character code (`VnPixelFormat`, first character in the
// lowest byte, so the code reads as the sample order in memory); the rendering back end works with small
// numbers of its own (`BEPixelFormat`), which is what frame buffers carry.
#pragma once

#include <cstdint>

namespace zilmediatypes {

using VnPixelFormat = std::uint32_t;
using BEPixelFormat = std::uint32_t;

constexpr VnPixelFormat MakeFourCharCode(char first, char second, char third, char fourth) {
  return static_cast<VnPixelFormat>(static_cast<std::uint8_t>(first)) |
         static_cast<VnPixelFormat>(static_cast<std::uint8_t>(second)) << 8 |
         static_cast<VnPixelFormat>(static_cast<std::uint8_t>(third)) << 16 |
         static_cast<VnPixelFormat>(static_cast<std::uint8_t>(fourth)) << 24;
}

// Four 16-bit samples per pixel, blue, green, red, alpha from the lowest address; in frame buffers the samples
// hold the host's 15-bit range, 0 to 32768.
inline constexpr VnPixelFormat kPixelFormatBgrx16u = MakeFourCharCode('B', 'g', 'r', 'x');
static_assert(kPixelFormatBgrx16u == 0x78726742);
// Four 8-bit samples per pixel, blue, green, red, alpha (255 opaque). The host names this one layout by three
// codes: 'BGRA', and the lower-case 'bgrx' and 'bgra' of its preview buffers.
inline constexpr VnPixelFormat kPixelFormatBgra8u = MakeFourCharCode('B', 'G', 'R', 'A');
inline constexpr VnPixelFormat kPixelFormatPreviewBgrx8u = MakeFourCharCode('b', 'g', 'r', 'x');
inline constexpr VnPixelFormat kPixelFormatPreviewBgra8u = MakeFourCharCode('b', 'g', 'r', 'a');
static_assert(kPixelFormatPreviewBgrx8u == 0x78726762);
static_assert(kPixelFormatPreviewBgra8u == 0x61726762);

inline constexpr BEPixelFormat kBEPixelFormatInvalid = 0;
inline constexpr BEPixelFormat kBEPixelFormatBgra8u = 128;
inline constexpr BEPixelFormat kBEPixelFormatBgra16u = 132;

// The back-end format of a four-character code; kBEPixelFormatInvalid for a code the back end does not render.
BEPixelFormat ToBEPixelFormat(VnPixelFormat format);
// The four-character code of a back-end format ('BGRA' for the 8-bit one); 0 for none.
VnPixelFormat ToVnPixelFormat(BEPixelFormat format);
// Bytes of one pixel of a back-end format; 0 for an unknown format.
std::uint32_t BytesPerPixel(BEPixelFormat format);

}  // namespace zilmediatypes
