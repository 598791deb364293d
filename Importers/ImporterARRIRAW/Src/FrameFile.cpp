#include "FrameFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <BXTFoundation/File.h>

#include "ArriHeader.h"

namespace ARRIRAW {

FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block) {
  BXT::File file;
  if (file.Create(path, BXT::File::kAccessRead, BXT::File::kShareRead, BXT::File::kOpenExisting,
                  BXT::File::kAttributesNormal, false) < 0) {
    return FrameFileRead::kOpenFailed;
  }
  // Only the frame's own bytes are read: a file padded far past its frame costs no more memory than the
  // frame. A file shorter than its header says is read whole, for the parser to refuse.
  std::uint64_t size = file.SizeOnDisk();
  if (size >= Header::kFrameLengthPrefixSize) {
    unsigned char prefix[Header::kFrameLengthPrefixSize];
    std::uint32_t got = 0;
    if (file.Read(prefix, sizeof(prefix), got) < 0 || got != sizeof(prefix)) return FrameFileRead::kReadFailed;
    if (file.SetPosition(0) < 0) return FrameFileRead::kReadFailed;
    size = std::min(size, Header::FrameLengthFromPrefix(prefix));
  }
  if (size > std::numeric_limits<std::uint32_t>::max()) return FrameFileRead::kReadFailed;
  block.Allocate(static_cast<std::size_t>(size));
  if (block.Get() == nullptr && size > 0) return FrameFileRead::kReadFailed;
  std::uint32_t count = 0;
  if (file.Read(block.Get(), static_cast<std::uint32_t>(size), count) < 0) return FrameFileRead::kReadFailed;
  if (count != block.GetSize()) return FrameFileRead::kReadFailed;
  return FrameFileRead::kRead;
}

}  // namespace ARRIRAW
