#include "zilcore/utility/MemoryRecycler.h"

#include <exception>
#include <new>

#include <BXTFoundation/ProcessLifetime.h>

#include "zilcore/threads/AsyncThreadedExecutor.h"

#if defined(__linux__)
#include <sys/mman.h>

#include <cstdint>
#endif

namespace zilcore::utility {

MemoryRecycler::MemoryRecycler(std::size_t byteBudget, bool prepareAhead)
    : mByteBudget(byteBudget), mPrepareAhead(prepareAhead) {}

MemoryRecycler::~MemoryRecycler() {
  WaitForPreparations();
  Purge();
}

MemoryRecycler& MemoryRecycler::Get() {
  // Blocks may still come back from other libraries' static destructors at exit.
  static MemoryRecycler& sRecycler = BXT::ProcessLifetime<MemoryRecycler>(kDefaultByteBudget, true);
  return sRecycler;
}

void* MemoryRecycler::Allocate(std::size_t size, std::size_t minimumSize) {
  return Get().AllocateBlock(size, minimumSize);
}

void MemoryRecycler::Recycle(void* block, std::size_t blockSize) { Get().RecycleBlock(block, blockSize); }

void* MemoryRecycler::AllocateBlock(std::size_t size, std::size_t minimumSize) {
  const std::size_t blockSize = size < minimumSize ? minimumSize : size;
  if (blockSize == 0 || blockSize > kMaxBlockSize) return nullptr;
  const Reclaimer reclaimer = blockSize >= kMappedBlockSize ? mReclaimer.load(std::memory_order_acquire) : nullptr;
  for (bool reclaimed = reclaimer == nullptr;; reclaimed = true) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      auto found = mIdleBlocks.find(blockSize);
      if (found != mIdleBlocks.end() && !found->second.empty()) {
        void* block = found->second.back();
        found->second.pop_back();
        mIdleBytes -= blockSize;
        PrepareAheadLocked(blockSize);
        return block;
      }
      if (reclaimed) {
        PrepareAheadLocked(blockSize);
        break;
      }
    }
    reclaimer(blockSize);
  }
  return AllocateFresh(blockSize);
}

void MemoryRecycler::SetReclaimer(Reclaimer reclaimer) { mReclaimer.store(reclaimer, std::memory_order_release); }

void MemoryRecycler::PrepareAheadLocked(std::size_t blockSize) {
  if (!mPrepareAhead || blockSize < kMappedBlockSize || mPreparing.count(blockSize) != 0) return;
  if (auto idle = mIdleBlocks.find(blockSize); idle != mIdleBlocks.end() && !idle->second.empty()) return;
  // Sizes stay far below kMaxBlockSize << 20, so the sum cannot wrap.
  if (mIdleBytes + mPreparingBytes + blockSize > mByteBudget) return;
  const threads::AsyncThreadedExecutorPtr pool = threads::GetIOBoundExecutor();
  if (!pool) return;
  try {
    mPreparing.insert(blockSize);
    mPreparingBytes += blockSize;
    pool->Post([this, blockSize, generation = mGeneration] { Prepare(blockSize, generation); });
  } catch (const std::exception&) {
    // No room to post the task: the next block is made when it is asked for, as without preparation.
    mPreparing.erase(blockSize);
    mPreparingBytes -= blockSize;
  }
}

void MemoryRecycler::Prepare(std::size_t blockSize, std::uint64_t generation) {
  auto* block = static_cast<unsigned char*>(AllocateFresh(blockSize));
  // One write to every page: the system maps each page (a huge page where it offers them) and zeroes it here.
  if (block != nullptr) {
    constexpr std::size_t kSmallPageBytes = 4096;
    for (std::size_t offset = 0; offset < blockSize; offset += kSmallPageBytes) {
      static_cast<volatile unsigned char*>(block)[offset] = 0;
    }
  }
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPreparing.erase(blockSize);
    mPreparingBytes -= blockSize;
    if (block != nullptr && generation == mGeneration && blockSize <= mByteBudget - mIdleBytes) {
      try {
        mIdleBlocks[blockSize].push_back(block);
        mIdleBytes += blockSize;
        kept = true;
      } catch (const std::bad_alloc&) {
        // No room to remember the block: freed below.
      }
    }
    // Under the lock: a waiter that finds nothing being prepared may destroy the recycler once it has it.
    mPrepared.notify_all();
  }
  if (!kept && block != nullptr) Free(block, blockSize);  // a static function: the recycler is not touched
}

void MemoryRecycler::WaitForPreparations() {
  std::unique_lock<std::mutex> lock(mMutex);
  mPrepared.wait(lock, [this] { return mPreparing.empty(); });
}

void MemoryRecycler::RecycleBlock(void* block, std::size_t blockSize) {
  if (block == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // mIdleBytes never exceeds the budget, so the difference cannot wrap.
    if (blockSize <= mByteBudget - mIdleBytes) {
      try {
        mIdleBlocks[blockSize].push_back(block);
        mIdleBytes += blockSize;
        return;
      } catch (const std::bad_alloc&) {
        // No room to remember the block: free it instead.
      }
    }
  }
  Free(block, blockSize);
}

void MemoryRecycler::Purge() {
  std::map<std::size_t, std::vector<void*>> idle;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    idle.swap(mIdleBlocks);
    mIdleBytes = 0;
    ++mGeneration;
  }
  for (auto& [size, blocks] : idle)
    for (void* block : blocks) Free(block, size);
}

std::size_t MemoryRecycler::GetByteBudget() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mByteBudget;
}

void MemoryRecycler::SetByteBudget(std::size_t byteBudget) {
  std::vector<std::pair<void*, std::size_t>> freed;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mByteBudget = byteBudget;
    for (auto it = mIdleBlocks.begin(); it != mIdleBlocks.end() && mIdleBytes > mByteBudget; ++it) {
      while (!it->second.empty() && mIdleBytes > mByteBudget) {
        freed.emplace_back(it->second.back(), it->first);
        it->second.pop_back();
        mIdleBytes -= it->first;
      }
    }
  }
  for (const auto& [block, size] : freed) Free(block, size);
}

std::size_t MemoryRecycler::GetIdleBytes() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mIdleBytes;
}

#if defined(__linux__)
namespace {

constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

bool IsMapped(std::size_t blockSize) { return blockSize >= MemoryRecycler::kMappedBlockSize; }

// A mapping of its own that starts on a huge-page boundary and asks for huge pages: a new frame then takes one
// fault per 2 MiB instead of one per 4 KiB. Where the system offers no huge pages (or the advice is refused)
// the same mapping simply has small pages.
void* MapBlock(std::size_t blockSize) {
  const std::size_t bytes = MemoryRecycler::MappedBytes(blockSize);
  const std::size_t reserved = bytes + kHugePageBytes;
  void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::uintptr_t end = aligned + bytes; end < start + reserved) {
    munmap(reinterpret_cast<void*>(end), start + reserved - end);
  }
  void* block = reinterpret_cast<void*>(aligned);
  (void)madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

}  // namespace
#endif

std::size_t MemoryRecycler::MappedBytes(std::size_t blockSize) {
#if defined(__linux__)
  const std::size_t pages = (blockSize + kPageBytes - 1) / kPageBytes * kPageBytes;
  const std::size_t hugePages = (blockSize + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  return hugePages - blockSize <= blockSize / 32 ? hugePages : pages;
#else
  return blockSize;
#endif
}

void* MemoryRecycler::AllocateFresh(std::size_t blockSize) {
#if defined(__linux__)
  if (IsMapped(blockSize)) return MapBlock(blockSize);
#endif
  return ::operator new (blockSize, std::align_val_t{kBlockAlignment}, std::nothrow);
}

void MemoryRecycler::Free(void* block, [[maybe_unused]] std::size_t blockSize) {
#if defined(__linux__)
  if (IsMapped(blockSize)) {
    munmap(block, MemoryRecycler::MappedBytes(blockSize));
    return;
  }
#endif
  ::operator delete (block, std::align_val_t{kBlockAlignment});
}

}  // namespace zilcore::utility
