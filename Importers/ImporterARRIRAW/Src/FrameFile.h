// Reading a frame file's frame (its header and image data, as the header counts them) in one call into a
// block from the host's memory recycler.
#pragma once

#include <BXTFoundation/String.h>
#include <zilcore/utility/RecycledMemory.h>

namespace ARRIRAW {

enum class FrameFileRead {
  kRead,          // the frame's bytes are in the block
  kOpenFailed,    // the file could not be opened
  kReadFailed,    // a failed or short read, or a file too large for one read
};

// A frame is read with one 32-bit read; a longer one is refused rather than read short.
[[nodiscard]] FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block);

}  // namespace ARRIRAW
