// The parts of File that do not depend on the system.
#include "BXTFoundation/File.h"

#include <utility>

namespace BXT {

// Holds what both systems' versions of File share: a process-wide count of read calls, the
// transfer of an open file between objects, and the argument checks Create runs before it touches
// the system. Moving leaves the source closed, so only one object closes the file in the end.
std::atomic<std::uint64_t> File::sReadCalls{0};

std::uint64_t File::ReadCalls() noexcept { return sReadCalls.load(std::memory_order_relaxed); }

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, or its handle would leak when overwritten below.
    Close();
#ifdef _WIN32
    mHandle = std::exchange(other.mHandle, nullptr);
#else
    mDescriptor = std::exchange(other.mDescriptor, -1);
#endif
    mWriteThrough = std::exchange(other.mWriteThrough, false);
  }
  return *this;
}

Result File::CheckCreateArguments(const String& path, std::uint32_t access, std::uint32_t shareMode,
                                  std::uint32_t attributes) {
  // An embedded zero would end the path early in the system call, which takes a zero-terminated
  // string, and a different file would be opened.
  if (path.empty() || path.find(u'\0') != String::npos) return kErrorInvalidArgument;
  if (access == 0 || (access & ~(kAccessRead | kAccessWrite)) != 0) return kErrorInvalidArgument;
  if ((shareMode & ~(kShareRead | kShareWrite | kShareDelete)) != 0) return kErrorInvalidArgument;
  if (attributes != kAttributesNormal) return kErrorInvalidArgument;
  return kSuccess;
}

Result File::SizeOnDisk(const String& path, std::uint64_t& size) {
  size = 0;
  File file;
  const Result opened =
      file.Create(path, kAccessRead, kShareRead | kShareWrite | kShareDelete, kOpenExisting, kAttributesNormal, false);
  if (Failed(opened)) return opened;
  size = file.SizeOnDisk();
  return kSuccess;
}

}  // namespace BXT
