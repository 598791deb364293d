// Reading a frame file's frame (its header and image data, as the header counts them) in one call into a
// block from the host's memory recycler.
#pragma once

#include <cstdint>

#include <BXTFoundation/File.h>
#include <BXTFoundation/String.h>
#include <zilcore/utility/RecycledMemory.h>

namespace ARRIRAW {

enum class FrameFileRead {
  kRead,        // the frame's bytes are in the block
  kOpenFailed,  // the file could not be opened
  kReadFailed,  // a failed or short read, or a file too large for one read
};

// How many bytes of an open frame file are its frame: the header and the image bytes the header counts,
// or the whole file when it is shorter than that (for the parser to refuse). The file is left at its start.
// A negative result when the file's first bytes cannot be read.
[[nodiscard]] BXT::Result FrameLength(BXT::File& file, std::uint64_t& length);

// The same for a frame file named by its path; a negative result when it cannot be opened or read.
[[nodiscard]] BXT::Result FrameLengthOnDisk(const BXT::String& path, std::uint64_t& length);

// A frame is read with one 32-bit read; a longer one is refused rather than read short.
[[nodiscard]] FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block);

}  // namespace ARRIRAW
