// The packet queue of an I/O completion port: a lock-free FIFO that any number of threads post to and take
// from at once, and that never makes a caller wait.
//
// It is the Michael–Scott queue with the two usual answers to its hazards:
// - Reclamation: a node is never given back to the allocator while the queue lives. A node that leaves the
//   queue goes onto a free list (a Treiber stack) and is reused by a later post, so a thread that still reads a
//   node it saw a moment ago reads memory that is valid, if stale; the queue's destructor frees every node.
// - ABA: a reused node could make a stale compare-and-swap succeed. Every link (head, tail, free-list top and
//   each node's next) is a 64-bit word of a 32-bit node index and a 32-bit count that every store raises, so a
//   compare-and-swap against a value read before the node was recycled fails. Indices rather than pointers keep
//   the word at 64 bits, where the hardware has a lock-free compare-and-swap.
// Nodes live in chunks of doubling size (64, 128, 256, ... nodes), allocated on first use and published with a
// compare-and-swap, so the node table grows without a lock and a node's address never changes. A post that finds
// the free list empty takes a fresh index; only then may it allocate, once per chunk. All node fields are atomics,
// so the stale reads that the algorithm tolerates are not data races.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace Win32 {

struct CompletionPacket {
  std::uint32_t mBytes = 0;
  std::uintptr_t mKey = 0;
  std::uintptr_t mOverlapped = 0;
};

class CompletionQueue {
 public:
  CompletionQueue();
  ~CompletionQueue();
  CompletionQueue(const CompletionQueue&) = delete;
  CompletionQueue& operator=(const CompletionQueue&) = delete;

  // False when no node could be had (memory exhausted, or 2^32 packets waiting at once).
  bool Post(const CompletionPacket& packet);
  // False when the queue is empty.
  bool Take(CompletionPacket& packet);

 private:
  struct Node {
    std::atomic<std::uint64_t> mNext{0};
    std::atomic<std::uint32_t> mBytes{0};
    std::atomic<std::uintptr_t> mKey{0};
    std::atomic<std::uintptr_t> mOverlapped{0};
  };

  static constexpr std::uint32_t kNull = 0xFFFFFFFFu;
  static constexpr std::uint32_t kFirstChunkSize = 64;
  // 64 * (2^26 - 1) nodes in all: every index fits below kNull.
  static constexpr int kChunkCount = 26;

  Node& At(std::uint32_t index) const;
  bool MakeNode(std::uint32_t& index);
  void FreeNode(std::uint32_t index);

  alignas(64) std::atomic<std::uint64_t> mHead{0};
  alignas(64) std::atomic<std::uint64_t> mTail{0};
  alignas(64) std::atomic<std::uint64_t> mFree{std::uint64_t{kNull}};  // empty
  alignas(64) std::atomic<std::uint64_t> mFresh{0};                    // indices never used yet begin here
  std::array<std::atomic<Node*>, kChunkCount> mChunks{};
};

}  // namespace Win32
