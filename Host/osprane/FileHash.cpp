/*
 * Hashes bytes as they stream past or a whole file as it is read back, and puts error numbers into
 * words. HashFileFromDisk asks the system to forget the file's cached pages, then feeds the file
 * chunk by chunk through one Xxh64 and returns its digest. A failed open or read leaves as an
 * OffloadError worded by DescribeFileError, which is the one function here that is built without
 * OSPRANE_OFFLOAD too.
 */
#include "FileHash.h"

#include <cerrno>
#include <cstring>

#if defined(OSPRANE_OFFLOAD)
#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstdio>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#endif

namespace osprane {

#if defined(OSPRANE_OFFLOAD)
namespace {

constexpr std::size_t kChunk = 4u << 20;

}  // namespace

Xxh64::Xxh64() : mState(XXH64_createState()) {
  if (mState == nullptr) throw std::bad_alloc();
  XXH64_reset(static_cast<XXH64_state_t*>(mState), 0);
}

Xxh64::~Xxh64() { XXH64_freeState(static_cast<XXH64_state_t*>(mState)); }

void Xxh64::Update(const void* data, std::size_t size) {
  XXH64_update(static_cast<XXH64_state_t*>(mState), data, size);
}

std::uint64_t Xxh64::Digest() const { return XXH64_digest(static_cast<const XXH64_state_t*>(mState)); }

std::string HashText(std::uint64_t hash) {
  // Sixteen digits and the terminating zero; the format pads on the left, so 0xAB becomes fourteen
  // zeros and "ab".
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

#endif

std::string DescribeFileError(int error) {
  if (error == ENOSPC) return "the disk is full";
#if defined(EDQUOT)
  if (error == EDQUOT) return "the disk is full (quota)";
#endif
  if (error == EFBIG) return "the file is larger than this system lets it grow";
  return std::strerror(error);
}

#if defined(OSPRANE_OFFLOAD)

void DropCachedPages(int descriptor) {
  // Pages still being written back stay cached; fsync first is the caller's part.
  (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
}

std::uint64_t HashFileFromDisk(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    throw OffloadError("cannot read " + HostKit::PathText(path) + ": " + DescribeFileError(errno));
  }
  DropCachedPages(descriptor);
  (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
  Xxh64 hash;
  std::vector<unsigned char> chunk(kChunk);
  for (;;) {
    const ssize_t got = ::read(descriptor, chunk.data(), chunk.size());
    // A signal that arrived before any byte was read is no failure: the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The close that follows may change errno, so the read's own error is kept first.
      const int error = errno;
      ::close(descriptor);
      throw OffloadError("cannot read " + HostKit::PathText(path) + ": " + DescribeFileError(error));
    }
    if (got == 0) break;
    // A read may fill only part of the chunk; the bytes behind it are left from earlier reads and
    // must stay out.
    hash.Update(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  return hash.Digest();
}

#endif

}  // namespace osprane
