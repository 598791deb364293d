/*
 * Hands the code straight to zilmediatypes::ToBEPixelFormat and returns its answer unchanged.
 */
#include "Clipworks/PixelFormatMapping.h"

namespace CW {

zilmediatypes::BEPixelFormat SDKToBEPixelFormat(zilmediatypes::VnPixelFormat format) {
  return zilmediatypes::ToBEPixelFormat(format);
}

}  // namespace CW
