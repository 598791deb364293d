/*
 * Translates between four-character codes and back-end format numbers through plain switches, with
 * 0 for unknown values.
 */
#include "zilmediatypes/PixelFormat.h"

namespace zilmediatypes {

BEPixelFormat ToBEPixelFormat(VnPixelFormat format) {
  switch (format) {
    case kPixelFormatBgrx16u: return kBEPixelFormatBgra16u;
    case kPixelFormatBgra8u:
    case kPixelFormatPreviewBgrx8u:
    case kPixelFormatPreviewBgra8u: return kBEPixelFormatBgra8u;
    default: return kBEPixelFormatInvalid;
  }
}

VnPixelFormat ToVnPixelFormat(BEPixelFormat format) {
  switch (format) {
    case kBEPixelFormatBgra16u: return kPixelFormatBgrx16u;
    // Three codes map to this format but only one comes back: 'bgrx' goes in and returns as
    // 'BGRA'.
    case kBEPixelFormatBgra8u: return kPixelFormatBgra8u;
    default: return 0;
  }
}

std::uint32_t BytesPerPixel(BEPixelFormat format) {
  switch (format) {
    // Four samples of 16 bits are 8 bytes.
    case kBEPixelFormatBgra16u: return 8;
    case kBEPixelFormatBgra8u: return 4;
    default: return 0;
  }
}

}  // namespace zilmediatypes
