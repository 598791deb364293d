#include "FrameFile.h"

#include <cstdint>
#include <limits>

#include <BXTFoundation/File.h>

namespace ARRIRAW {

FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block) {
  BXT::File file;
  if (file.Create(path, BXT::File::kAccessRead, BXT::File::kShareRead, BXT::File::kOpenExisting,
                  BXT::File::kAttributesNormal, false) < 0) {
    return FrameFileRead::kOpenFailed;
  }
  const std::uint64_t size = file.SizeOnDisk();
  if (size > std::numeric_limits<std::uint32_t>::max()) return FrameFileRead::kReadFailed;
  block.Allocate(static_cast<std::size_t>(size));
  if (block.Get() == nullptr && size > 0) return FrameFileRead::kReadFailed;
  std::uint32_t count = 0;
  if (file.Read(block.Get(), static_cast<std::uint32_t>(size), count) < 0) return FrameFileRead::kReadFailed;
  if (count != block.GetSize()) return FrameFileRead::kReadFailed;
  return FrameFileRead::kRead;
}

}  // namespace ARRIRAW
