// The process-wide pool of reusable memory blocks. Frame files and decoder working buffers come in a handful of
// sizes that repeat from frame to frame; handing a block of the same size back out saves the allocator and the
// page faults of touching fresh memory for every frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zilcore::utility {

class MemoryRecycler {
 public:
  // Every block starts on a 64-byte boundary, enough for any vector load and a whole cache line.
  static constexpr std::size_t kBlockAlignment = 64;
  // Larger requests are refused without asking the system: nothing this process reads or decodes comes near,
  // and refusing early keeps absurd sizes (a corrupt length field) from reaching the allocator.
  static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 40;
  // Blocks of this size and more are mappings of their own, on huge pages where the system offers them (Linux;
  // elsewhere every block comes from the heap): they are frames, and a fresh frame would otherwise take
  // thousands of page faults as it is first written.
  static constexpr std::size_t kMappedBlockSize = std::size_t{4} << 20;
  // What the process-wide recycler keeps at most in idle blocks.
  static constexpr std::size_t kDefaultByteBudget = std::size_t{512} << 20;

  // A recycler that keeps at most `byteBudget` bytes in idle blocks; blocks given back beyond that are freed.
  // With `prepareAhead`, a frame-sized block (kMappedBlockSize and more) handed out with no other of its size
  // left idle has one more of that size made and first written in the background, on the process's pool for
  // work that waits, and kept idle within the budget: a road that keeps every new frame (a clip played for the
  // first time) then finds each next frame's memory written once already, by one thread, instead of taking
  // its first-write faults on every thread that develops it, where the kernel's zeroing of the new pages
  // competes with the development for memory bandwidth. The process-wide recycler prepares ahead.
  explicit MemoryRecycler(std::size_t byteBudget, bool prepareAhead = false);
  ~MemoryRecycler();
  MemoryRecycler(const MemoryRecycler&) = delete;
  MemoryRecycler& operator=(const MemoryRecycler&) = delete;

  // Bytes the system maps for a block of `blockSize` bytes of kMappedBlockSize and more (Linux): whole huge pages
  // where that adds at most a thirty-second of the block, else whole small pages. The last part of a block in
  // small pages takes a fault of its own for every 4 KiB when it is first written (some 400 for a full 3.4K
  // frame, a quarter of the system time of its first write), which costs far more than the rest of a huge page;
  // the bound keeps the memory this adds to about 3%. Elsewhere, the block's size.
  static std::size_t MappedBytes(std::size_t blockSize);

  // The one recycler of the process, shared by every library and plug-in that links this one.
  static MemoryRecycler& Get();

  // Through the process-wide recycler. A block of max(size, minimumSize) bytes: `minimumSize` lets a caller round
  // its requests up to a size class of its own so that nearby sizes share blocks; pass the same value twice
  // otherwise. Null for a size of 0, above kMaxBlockSize, or when the system has no memory left. The block must
  // be given back with Recycle and that same block size.
  static void* Allocate(std::size_t size, std::size_t minimumSize);
  static void Recycle(void* block, std::size_t blockSize);

  // The same on this recycler.
  void* AllocateBlock(std::size_t size, std::size_t minimumSize);
  // Keeps the block for the next request of its size while the budget allows, else frees it. Null is ignored.
  void RecycleBlock(void* block, std::size_t blockSize);

  // Called when a frame-sized block (kMappedBlockSize and more) is asked for and none of its size is idle,
  // before a new one is made: the holder of memory that lets blocks go as new ones come (the host's frame
  // cache, whose oldest frames leave for each new one) lets go now what it would let go once the new block is
  // counted, so that a block given back serves this request instead of new memory. Called on the asking
  // thread, with no lock of the recycler held; it may give blocks back. Null (the default) calls nothing.
  using Reclaimer = void (*)(std::size_t blockSize);
  void SetReclaimer(Reclaimer reclaimer);

  // Frees every idle block; a block being prepared when Purge is called is freed once made.
  void Purge();
  // Returns once no block is being prepared ahead.
  void WaitForPreparations();

  std::size_t GetByteBudget() const;
  // A new budget; idle blocks beyond a lower one are freed.
  void SetByteBudget(std::size_t byteBudget);
  // Bytes held in idle blocks right now.
  std::size_t GetIdleBytes() const;

 private:
  static void* AllocateFresh(std::size_t blockSize);
  static void Free(void* block, std::size_t blockSize);
  // Under the lock: after a block of `blockSize` was handed out, starts making the next one when none of the
  // size is left idle, none is being made and the budget has room for it.
  void PrepareAheadLocked(std::size_t blockSize);
  void Prepare(std::size_t blockSize, std::uint64_t generation);

  std::atomic<Reclaimer> mReclaimer{nullptr};
  mutable std::mutex mMutex;
  std::condition_variable mPrepared;
  std::size_t mByteBudget;
  std::size_t mIdleBytes = 0;
  std::map<std::size_t, std::vector<void*>> mIdleBlocks;
  const bool mPrepareAhead;
  std::set<std::size_t> mPreparing;  // sizes of the blocks being made ahead
  std::size_t mPreparingBytes = 0;
  std::uint64_t mGeneration = 0;  // counts Purge calls: a block made across one is not kept
};

}  // namespace zilcore::utility
