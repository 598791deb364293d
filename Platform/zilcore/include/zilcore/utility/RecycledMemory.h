// One block from the process-wide memory recycler, owned for as long as this object lives.
#pragma once

#include <cstddef>

namespace zilcore::utility {

class RecycledMemory {
 public:
  RecycledMemory() noexcept = default;
  ~RecycledMemory();
  RecycledMemory(RecycledMemory&& other) noexcept;
  RecycledMemory& operator=(RecycledMemory&& other) noexcept;
  RecycledMemory(const RecycledMemory&) = delete;
  RecycledMemory& operator=(const RecycledMemory&) = delete;

  // Gives back any block held, then takes one of at least `size` bytes (64-byte aligned). Returns the block, or
  // null when none could be had (size 0 included); then the object is empty and GetSize() is 0.
  void* Allocate(std::size_t size);
  // Gives the block back to the recycler now; the object is empty afterwards.
  void Release() noexcept;

  void* Get() const noexcept { return mBlock; }
  template <typename T>
  T* GetAs() const noexcept {
    return static_cast<T*>(mBlock);
  }
  // The size asked for in the last successful Allocate; 0 when empty.
  std::size_t GetSize() const noexcept { return mSize; }

 private:
  void* mBlock = nullptr;
  std::size_t mSize = 0;
};

}  // namespace zilcore::utility
