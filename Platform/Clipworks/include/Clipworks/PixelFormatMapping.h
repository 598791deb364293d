// Pixel formats as the media layer maps them between interfaces and the rendering back end.
#pragma once

#include "zilmediatypes/PixelFormat.h"

namespace CW {

// The back-end format for an interface's four-character code (the mapping of zilmediatypes::ToBEPixelFormat):
// 0x78726742 ('B','g','r','x', four 16-bit samples) is back-end format 132. kBEPixelFormatInvalid for a code
// the back end does not render.
zilmediatypes::BEPixelFormat SDKToBEPixelFormat(zilmediatypes::VnPixelFormat format);

}  // namespace CW
