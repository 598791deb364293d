// The hashes of a verified copy: xxHash64 (seed 0), the hash offload tools record per file, computed while
// the bytes stream past, and the read-back of a file as the disk holds it rather than as the page cache
// remembers what was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace osprane {

// A file that cannot be read, written or hashed: the message is the one line the user sees, naming the file.
class OffloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A running xxHash64 with seed 0.
class Xxh64 {
 public:
  Xxh64();
  ~Xxh64();
  Xxh64(const Xxh64&) = delete;
  Xxh64& operator=(const Xxh64&) = delete;
  void Update(const void* data, std::size_t size);
  std::uint64_t Digest() const;

 private:
  void* mState;
};

// The 16 lower-case hexadecimal digits of a 64-bit hash, most significant first.
std::string HashText(std::uint64_t hash);

// The xxHash64 of the file's bytes read from the disk: its pages are dropped from the system's cache first
// (where the system allows it), so that what a write left on the disk is what is hashed. Throws OffloadError.
std::uint64_t HashFileFromDisk(const std::filesystem::path& path);

// Drops the cached pages of the open file `descriptor` once they are on the disk.
void DropCachedPages(int descriptor);

// The words for an error number of a file operation, with "the disk is full" for the ones that mean it.
std::string DescribeFileError(int error);

}  // namespace osprane
