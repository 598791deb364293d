/*
 * Keeps returned memory blocks for reuse, filed by exact size, up to a byte budget. Allocation
 * takes an idle block of that size or gets a fresh one; a returned block is filed if the budget
 * allows and freed otherwise. One mutex guards the lists and mIdleBytes, which must change
 * together, while system allocation and freeing happen outside it.
 */
#include "zilcore/utility/MemoryRecycler.h"

#include <new>

namespace zilcore::utility {

MemoryRecycler::MemoryRecycler(std::size_t byteBudget) : mByteBudget(byteBudget) {}

MemoryRecycler::~MemoryRecycler() { Purge(); }

MemoryRecycler& MemoryRecycler::Get() {
  // Never destroyed: blocks may still come back from other libraries' static destructors at exit.
  static MemoryRecycler* const sRecycler = new MemoryRecycler(kDefaultByteBudget);
  return *sRecycler;
}

void* MemoryRecycler::Allocate(std::size_t size, std::size_t minimumSize) {
  return Get().AllocateBlock(size, minimumSize);
}

void MemoryRecycler::Recycle(void* block, std::size_t blockSize) { Get().RecycleBlock(block, blockSize); }

void* MemoryRecycler::AllocateBlock(std::size_t size, std::size_t minimumSize) {
  // The raised size is the block's real size and the one to hand back later: a request for 100
  // with a minimum of 256 must be recycled as 256, or it would be filed under the wrong size.
  const std::size_t blockSize = size < minimumSize ? minimumSize : size;
  if (blockSize == 0 || blockSize > kMaxBlockSize) return nullptr;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mIdleBlocks.find(blockSize);
    if (found != mIdleBlocks.end() && !found->second.empty()) {
      // The most recently returned block is reused first; its old contents are not cleared.
      void* block = found->second.back();
      found->second.pop_back();
      mIdleBytes -= blockSize;
      return block;
    }
  }
  return AllocateFresh(blockSize);
}

void MemoryRecycler::RecycleBlock(void* block, std::size_t blockSize) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // mIdleBytes never exceeds the budget, so the difference cannot wrap.
    if (blockSize <= mByteBudget - mIdleBytes) {
      try {
        mIdleBlocks[blockSize].push_back(block);
        // Counted only after push_back has succeeded, so a bad_alloc leaves the total right.
        mIdleBytes += blockSize;
        return;
      } catch (const std::bad_alloc&) {
        // No room to remember the block: free it instead.
      }
    }
  }
  Free(block);
}

void MemoryRecycler::Purge() {
  std::map<std::size_t, std::vector<void*>> idle;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Swapping empties the lists in one step under the lock, so the slower freeing does not hold
    // up other threads.
    idle.swap(mIdleBlocks);
    mIdleBytes = 0;
  }
  for (auto& [size, blocks] : idle)
    for (void* block : blocks) Free(block);
}

std::size_t MemoryRecycler::GetIdleBytes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mIdleBytes;
}

void* MemoryRecycler::AllocateFresh(std::size_t blockSize) {
  return ::operator new(blockSize, std::align_val_t{kBlockAlignment}, std::nothrow);
}

void MemoryRecycler::Free(void* block) { ::operator delete(block, std::align_val_t{kBlockAlignment}); }

}  // namespace zilcore::utility
