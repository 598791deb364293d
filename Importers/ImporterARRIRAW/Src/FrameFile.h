// Reading a frame file whole, in one call, into a block from the host's memory recycler.
#pragma once

#include <BXTFoundation/String.h>
#include <zilcore/utility/RecycledMemory.h>

namespace ARRIRAW {

enum class FrameFileRead {
  kRead,          // the whole file is in the block
  kOpenFailed,    // the file could not be opened
  kReadFailed,    // a failed or short read, or a file too large for one read
};

// Frame files are read with one 32-bit read; larger files are refused rather than read short.
FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block);

}  // namespace ARRIRAW
