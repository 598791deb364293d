/*
 * Measures how many leading bytes of a file belong to its frame and reads just those into a
 * recycled block. Both path-based functions open the file the same way and share one measuring
 * step, which must leave the position at the start because the full read follows on the same open
 * file.
 */
#include "FrameFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <BXTFoundation/File.h>

#include "ArriHeader.h"

namespace ARRIRAW {

BXT::Result FrameLength(BXT::File& file, std::uint64_t& length) {
  // Only the frame's own bytes are read: a file padded far past its frame costs no more memory than the
  // frame.
  length = file.SizeOnDisk();
  if (length < Header::kFrameLengthPrefixSize) return 0;
  unsigned char prefix[Header::kFrameLengthPrefixSize];
  std::uint32_t got = 0;
  if (const BXT::Result read = file.Read(prefix, sizeof(prefix), got); read < 0) return read;
  if (got != sizeof(prefix)) return BXT::kErrorIO;
  // The prefix read moved the position; without this the full read would begin past the prefix and
  // come up short.
  if (const BXT::Result rewound = file.SetPosition(0); rewound < 0) return rewound;
  // If the prefix gives 5000 bytes, a file of 8000 yields 5000 and one of 3000 yields 3000.
  length = std::min(length, Header::FrameLengthFromPrefix(prefix));
  return 0;
}

namespace {

BXT::Result OpenFrameFile(const BXT::String& path, BXT::File& file) {
  return file.Create(path, BXT::File::kAccessRead, BXT::File::kShareRead, BXT::File::kOpenExisting,
                     BXT::File::kAttributesNormal, false);
}

}  // namespace

BXT::Result FrameLengthOnDisk(const BXT::String& path, std::uint64_t& length) {
  BXT::File file;
  if (const BXT::Result opened = OpenFrameFile(path, file); opened < 0) return opened;
  return FrameLength(file, length);
}

FrameFileRead ReadFrameFile(const BXT::String& path, zilcore::utility::RecycledMemory& block) {
  BXT::File file;
  if (OpenFrameFile(path, file) < 0) return FrameFileRead::kOpenFailed;
  std::uint64_t size = 0;
  if (FrameLength(file, size) < 0) return FrameFileRead::kReadFailed;
  // Checked before the 32-bit cast below, which would cut 4294967306 bytes to 10.
  if (size > std::numeric_limits<std::uint32_t>::max()) return FrameFileRead::kReadFailed;
  block.Allocate(static_cast<std::size_t>(size));
  if (block.Get() == nullptr && size > 0) return FrameFileRead::kReadFailed;
  std::uint32_t count = 0;
  if (file.Read(block.Get(), static_cast<std::uint32_t>(size), count) < 0) return FrameFileRead::kReadFailed;
  if (count != block.GetSize()) return FrameFileRead::kReadFailed;
  return FrameFileRead::kRead;
}

}  // namespace ARRIRAW
