// File on POSIX systems: descriptors, with host paths converted to UTF-8.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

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

}  // namespace

Result File::Create(const String& path, std::uint32_t access, std::uint32_t shareMode,
                    std::uint32_t createDisposition, std::uint32_t attributes, bool writeThrough) {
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

namespace {

// Calls `readSome(into, wanted)` (a read or pread) until `length` bytes are in or the file ends; a call may
// return less than asked before the end (signals, pipes, the 2 GiB cap of Linux). `count` is what was read.
template <typename ReadSome>
Result ReadFully(unsigned char* bytes, std::uint32_t length, std::uint32_t& count, const ReadSome& readSome) {
  count = 0;
  while (count < length) {
    const ssize_t got = readSome(bytes + count, length - count);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno);
    }
    if (got == 0) break;
    count += static_cast<std::uint32_t>(got);
  }
  return kSuccess;
}

// Large reads (whole frame files) go in a few pieces side by side: copying out of the page cache is bound
// by what one core can copy, far below what the memory can deliver.
constexpr std::uint32_t kParallelReadThreshold = 8u << 20;
constexpr unsigned kMaxReadPieces = 4;

}  // namespace

Result File::Read(void* buffer, std::uint32_t length, std::uint32_t& count) {
  count = 0;
  if (mDescriptor < 0) return kErrorNotOpen;
  if (buffer == nullptr && length > 0) return kErrorInvalidArgument;
  auto* bytes = static_cast<unsigned char*>(buffer);
  const off_t start = ::lseek(mDescriptor, 0, SEEK_CUR);
  const unsigned pieces =
      length >= kParallelReadThreshold && start >= 0 ? std::min(kMaxReadPieces, std::max(1u, std::thread::hardware_concurrency())) : 1;
  if (pieces <= 1) {
    return ReadFully(bytes, length, count,
                     [this](unsigned char* into, std::uint32_t wanted) { return ::read(mDescriptor, into, wanted); });
  }

  struct Piece {
    std::uint32_t begin = 0, length = 0, count = 0;
    Result result = kSuccess;
  };
  std::vector<Piece> parts(pieces);
  for (unsigned i = 0; i < pieces; ++i) {
    parts[i].begin = static_cast<std::uint32_t>(std::uint64_t{length} * i / pieces);
    parts[i].length = static_cast<std::uint32_t>(std::uint64_t{length} * (i + 1) / pieces) - parts[i].begin;
  }
  const auto readPiece = [&](Piece& piece) {
    const off_t offset = start + static_cast<off_t>(piece.begin);
    piece.result = ReadFully(bytes + piece.begin, piece.length, piece.count,
                             [this, offset, &piece](unsigned char* into, std::uint32_t wanted) {
                               return ::pread(mDescriptor, into, wanted, offset + static_cast<off_t>(piece.count));
                             });
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned i = 1; i < pieces; ++i) helpers.emplace_back(readPiece, std::ref(parts[i]));
  } catch (const std::system_error&) {
    for (unsigned i = static_cast<unsigned>(helpers.size()) + 1; i < pieces; ++i) readPiece(parts[i]);
  }
  readPiece(parts[0]);
  for (std::thread& helper : helpers) helper.join();
  // The bytes read are those up to the first piece that failed or ended early.
  Result result = kSuccess;
  for (const Piece& piece : parts) {
    count += piece.count;
    if (Failed(piece.result)) {
      result = piece.result;
      break;
    }
    if (piece.count < piece.length) break;
  }
  ::lseek(mDescriptor, start + static_cast<off_t>(count), SEEK_SET);
  return Failed(result) ? result : kSuccess;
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
