// File on POSIX systems: descriptors, with host paths converted to UTF-8.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BXTFoundation/File.h"

namespace BXT {
namespace {

Result FromErrno(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case EISDIR: return kErrorIsDirectory;
    case ENOSPC: return kErrorDiskFull;
    case EINVAL:
    case ENAMETOOLONG: return kErrorInvalidArgument;
    default: return kErrorIO;
  }
}

// Reads until `length` bytes are in or the file ends: at the descriptor's position, or at `*offset` when it is
// given (the descriptor's position then stays where it was).
Result ReadAll(int descriptor, const std::uint64_t* offset, unsigned char* bytes, std::uint32_t length,
               std::uint32_t& count) {
  while (count < length) {
    const ssize_t got = offset != nullptr
                            ? ::pread(descriptor, bytes + count, length - count, static_cast<off_t>(*offset + count))
                            : ::read(descriptor, bytes + count, length - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (got == 0) break;
    count += static_cast<std::uint32_t>(got);
  }
  return kSuccess;
}

}  // namespace

Result File::Create(const String& path, std::uint32_t access, std::uint32_t shareMode, std::uint32_t createDisposition,
                    std::uint32_t attributes, bool writeThrough) {
  Close();
  if (const Result checked = CheckCreateArguments(path, access, shareMode, attributes); Failed(checked)) return checked;

  int flags = O_CLOEXEC;
  flags |= access == (kAccessRead | kAccessWrite) ? O_RDWR : access == kAccessWrite ? O_WRONLY : O_RDONLY;
  switch (createDisposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kOpenExisting: break;
    case kTruncateExisting:
      if ((access & kAccessWrite) == 0) return kErrorInvalidArgument;
      flags |= O_TRUNC;
      break;
    default: return kErrorInvalidArgument;
  }
  if (writeThrough) flags |= O_DSYNC;

  const std::string native = MakeStdString(path);
  int descriptor;
  do {
    descriptor = ::open(native.c_str(), flags, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return FromErrno(errno);

  // A folder opens for reading here, unlike on Windows: refuse it the same way on both.
  struct stat status;
  Result refused = kSuccess;
  if (::fstat(descriptor, &status) != 0)
    refused = FromErrno(errno);
  else if (S_ISDIR(status.st_mode))
    refused = kErrorIsDirectory;
  if (Failed(refused)) {
    ::close(descriptor);
    return refused;
  }
  mDescriptor = descriptor;
  mWriteThrough = writeThrough;
  return kSuccess;
}

Result File::Close() {
  if (mDescriptor < 0) return kSuccess;
  const int descriptor = mDescriptor;
  mDescriptor = -1;
  mWriteThrough = false;
  // Not retried on EINTR: the descriptor is gone either way on Linux.
  return ::close(descriptor) == 0 ? kSuccess : FromErrno(errno);
}

bool File::IsOpen() const noexcept { return mDescriptor >= 0; }

std::uint64_t File::SizeOnDisk() const {
  struct stat status;
  if (mDescriptor < 0 || ::fstat(mDescriptor, &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

Result File::Read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mDescriptor < 0) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  sReadCalls.fetch_add(1, std::memory_order_relaxed);
  // One plain read, repeated only where the system hands back less than asked before the end (signals,
  // the 2 GiB cap of Linux): copying a whole frame file out of the page cache on the calling thread is
  // faster than pieces on threads started for it, and leaves the other cores to the decodes.
  return ReadAll(mDescriptor, nullptr, static_cast<unsigned char*>(buffer), length, count);
}

Result File::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mDescriptor < 0) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) - length) return kErrorInvalidArgument;
  sReadCalls.fetch_add(1, std::memory_order_relaxed);
  return ReadAll(mDescriptor, &offset, static_cast<unsigned char*>(buffer), length, count);
}

Result File::Write(const void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mDescriptor < 0) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (count < length) {
    const ssize_t put = ::write(mDescriptor, bytes + count, length - count);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    count += static_cast<std::uint32_t>(put);
  }
  return kSuccess;
}

Result File::SetPosition(std::uint64_t offset) {
  if (mDescriptor < 0) return kErrorNotOpen;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return kErrorInvalidArgument;
  return ::lseek(mDescriptor, static_cast<off_t>(offset), SEEK_SET) < 0 ? FromErrno(errno) : kSuccess;
}

}  // namespace BXT

#endif  // !_WIN32
