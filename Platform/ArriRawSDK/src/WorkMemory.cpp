/*
 * Takes one block from the allocator or the heap and finds a 64-byte aligned address inside it.
 * The old block is released before a new one is requested, so a failed reserve leaves the object
 * empty.
 */
#include "WorkMemory.h"

#include <cstdlib>
#include <new>

namespace ArriRaw::detail {
namespace {

constexpr std::uint64_t kAlignment = 64;

}  // namespace

ErrorValue WorkBlock::reserve(const ArriRawMemoryAllocator& allocator, std::uint64_t bytes) {
  if (mRaw != nullptr && mUsable >= bytes && mAllocator.allocate == allocator.allocate &&
      mAllocator.release == allocator.release) {
    return {};
  }
  release();
  if (bytes > (std::uint64_t{1} << 40)) return ErrorValue(ErrorCode::OutOfMemory, "working memory request too large");
  // The extra 64 bytes leave room to round the address up: a block at 0x1010 is used from 0x1040,
  // skipping 48 bytes.
  const std::uint64_t rawSize = bytes + kAlignment;
  void* raw = nullptr;
  if (allocator.allocate != nullptr && allocator.release != nullptr) {
    ErrorValue e = allocator.allocate(&raw, rawSize);
    if (e.isError()) return e;
  } else {
    raw = std::malloc(static_cast<std::size_t>(rawSize));
  }
  if (raw == nullptr) return ErrorValue(ErrorCode::OutOfMemory, "no block for the decoder's working memory");
  mAllocator = allocator;
  mRaw = raw;
  mRawSize = rawSize;
  const auto address = reinterpret_cast<std::uintptr_t>(raw);
  mAligned = reinterpret_cast<void*>((address + kAlignment - 1) & ~static_cast<std::uintptr_t>(kAlignment - 1));
  mUsable = bytes;
  return {};
}

void WorkBlock::release() {
  if (mRaw == nullptr) return;
  // Must mirror the test in reserve, so that malloc memory goes to free and allocator memory to
  // its own release.
  if (mAllocator.allocate != nullptr && mAllocator.release != nullptr) {
    (void)mAllocator.release(&mRaw, mRawSize);
  } else {
    std::free(mRaw);
  }
  mRaw = nullptr;
  mAligned = nullptr;
  mRawSize = 0;
  mUsable = 0;
}

}  // namespace ArriRaw::detail
