// Internal: a decoder's working memory. Every block comes from the caller's allocator when one is set, else
// from the heap, and is handed back the same way; blocks are 64-byte aligned whatever the allocator gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ArriRawSDK/ErrorValue.h"
#include "ArriRawSDK/MemoryAllocator.h"

namespace ArriRaw::detail {

class WorkBlock {
 public:
  WorkBlock() = default;
  WorkBlock(const WorkBlock&) = delete;
  WorkBlock& operator=(const WorkBlock&) = delete;
  ~WorkBlock() { release(); }

  // Ensures at least `bytes` usable bytes; keeps the block when it is large enough and was taken from the same
  // allocator. Contents are not kept.
  ErrorValue reserve(const ArriRawMemoryAllocator& allocator, std::uint64_t bytes);
  void release();

  void* data() const { return mAligned; }
  std::uint64_t size() const { return mUsable; }

 private:
  ArriRawMemoryAllocator mAllocator{};
  void* mRaw = nullptr;
  std::uint64_t mRawSize = 0;
  void* mAligned = nullptr;
  std::uint64_t mUsable = 0;
};

}  // namespace ArriRaw::detail
