/*
 * Owns one block of the recycler; moving hands the block over and empties the source, so it is
 * returned once.
 */
#include "zilcore/utility/RecycledMemory.h"

#include "zilcore/utility/MemoryRecycler.h"

namespace zilcore::utility {

RecycledMemory::~RecycledMemory() { Release(); }

RecycledMemory::RecycledMemory(RecycledMemory&& other) noexcept : mBlock(other.mBlock), mSize(other.mSize) {
  other.mBlock = nullptr;
  other.mSize = 0;
}

RecycledMemory& RecycledMemory::operator=(RecycledMemory&& other) noexcept {
  // Without this test a self-move would release the block and then lose it.
  if (this != &other) {
    Release();
    mBlock = other.mBlock;
    mSize = other.mSize;
    other.mBlock = nullptr;
    other.mSize = 0;
  }
  return *this;
}

void* RecycledMemory::Allocate(std::size_t size) {
  Release();
  // Passing size as the minimum too makes mSize the block's exact size, which Recycle needs.
  mBlock = MemoryRecycler::Allocate(size, size);
  mSize = mBlock != nullptr ? size : 0;
  return mBlock;
}

void RecycledMemory::Release() noexcept {
  if (mBlock != nullptr) MemoryRecycler::Recycle(mBlock, mSize);
  mBlock = nullptr;
  mSize = 0;
}

}  // namespace zilcore::utility
