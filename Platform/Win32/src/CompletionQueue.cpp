/*
 * Passes completion packets between threads in first-in, first-out order, using compare-and-swap
 * on words that pair a node index with a count. Post gets a node from MakeNode, fills it, links it
 * behind the last node and then moves the tail. Take copies the packet from the node after the
 * head, makes that node the new head and gives the old one to FreeNode, where a later MakeNode
 * finds it. The head node is thus a dummy whose packet is already taken or was never set, and the
 * queue is empty when the dummy has no successor.
 */
#include "CompletionQueue.h"

#include <bit>
#include <cassert>
#include <new>

namespace Win32 {
namespace {

// The index takes the low half and the count the high half: Pack(5, 2) is 0x0000000200000005.
constexpr std::uint64_t Pack(std::uint32_t index, std::uint32_t count) {
  return (static_cast<std::uint64_t>(count) << 32) | index;
}
constexpr std::uint32_t IndexOf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
constexpr std::uint32_t CountOf(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

}  // namespace

CompletionQueue::CompletionQueue() {
  std::uint32_t dummy = 0;
  if (!MakeNode(dummy)) throw std::bad_alloc();
  // A new node's next word is 0, which is a valid index, so the end of the list has to be stored
  // explicitly.
  At(dummy).mNext.store(Pack(kNull, 0), std::memory_order_relaxed);
  mHead.store(Pack(dummy, 0), std::memory_order_relaxed);
  mTail.store(Pack(dummy, 0), std::memory_order_relaxed);
}

CompletionQueue::~CompletionQueue() {
  for (auto& chunk : mChunks) delete[] chunk.load(std::memory_order_acquire);
}

CompletionQueue::Node& CompletionQueue::At(std::uint32_t index) const {
  // Chunk k holds the indices [64 * (2^k - 1), 64 * (2^(k+1) - 1)).
  const std::uint32_t slot = index / kFirstChunkSize + 1;
  // Index 200 gives slot 200 / 64 + 1 = 4, hence chunk 2 and offset 200 - 64 * 3 = 8.
  const int chunk = std::bit_width(slot) - 1;
  const std::uint32_t offset = index - kFirstChunkSize * ((std::uint32_t{1} << chunk) - 1);
  Node* nodes = mChunks[chunk].load(std::memory_order_acquire);
  assert(nodes != nullptr);
  return nodes[offset];
}

bool CompletionQueue::MakeNode(std::uint32_t& index) {
  // A recycled node first.
  std::uint64_t top = mFree.load(std::memory_order_acquire);
  while (IndexOf(top) != kNull) {
    // Another thread may pop this node first and relink it, which makes `next` stale; the raised
    // count in mFree then fails the exchange and `top` is reloaded.
    const std::uint64_t next = At(IndexOf(top)).mNext.load(std::memory_order_acquire);
    if (mFree.compare_exchange_weak(top, Pack(IndexOf(next), CountOf(top) + 1), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      index = IndexOf(top);
      return true;
    }
  }
  // Then a fresh one, making its chunk if nobody has yet.
  const std::uint64_t fresh = mFresh.fetch_add(1, std::memory_order_relaxed);
  // Failed calls raise mFresh too; its 64 bits keep it from wrapping round to indices already
  // handed out.
  if (fresh >= kFirstChunkSize * ((std::uint64_t{1} << kChunkCount) - 1)) return false;
  index = static_cast<std::uint32_t>(fresh);
  const int chunk = std::bit_width(index / kFirstChunkSize + 1) - 1;
  if (mChunks[chunk].load(std::memory_order_acquire) == nullptr) {
    Node* made = new (std::nothrow) Node[std::size_t{kFirstChunkSize} << chunk];
    if (made == nullptr) return false;  // the index is lost; a later post may find memory again
    Node* expected = nullptr;
    // Threads with fresh indices in the same chunk can race here; the loser deletes its own array
    // and uses the published one.
    if (!mChunks[chunk].compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
      delete[] made;
    }
  }
  return true;
}

void CompletionQueue::FreeNode(std::uint32_t index) {
  Node& node = At(index);
  std::uint64_t top = mFree.load(std::memory_order_acquire);
  for (;;) {
    // The count continues from the node's own last value, so a Post still holding an old next word
    // of this node cannot link to it.
    const std::uint64_t old = node.mNext.load(std::memory_order_relaxed);
    node.mNext.store(Pack(IndexOf(top), CountOf(old) + 1), std::memory_order_release);
    if (mFree.compare_exchange_weak(top, Pack(index, CountOf(top) + 1), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      return;
    }
  }
}

bool CompletionQueue::Post(const CompletionPacket& packet) {
  std::uint32_t index = 0;
  if (!MakeNode(index)) return false;
  Node& node = At(index);
  node.mBytes.store(packet.mBytes, std::memory_order_relaxed);
  node.mKey.store(packet.mKey, std::memory_order_relaxed);
  node.mOverlapped.store(packet.mOverlapped, std::memory_order_relaxed);
  const std::uint64_t old = node.mNext.load(std::memory_order_relaxed);
  // A recycled node still carries its free-list link, which must be replaced by null before the
  // node becomes reachable.
  node.mNext.store(Pack(kNull, CountOf(old) + 1), std::memory_order_release);

  std::uint64_t tail = 0;
  for (;;) {
    tail = mTail.load(std::memory_order_acquire);
    std::uint64_t next = At(IndexOf(tail)).mNext.load(std::memory_order_acquire);
    // An unchanged tail shows that `next` was read while this node was still the tail, not after
    // it was recycled.
    if (tail != mTail.load(std::memory_order_acquire)) continue;
    if (IndexOf(next) == kNull) {
      // Link the node after the last one; the release publishes its packet to the taker.
      if (At(IndexOf(tail))
              .mNext.compare_exchange_weak(next, Pack(index, CountOf(next) + 1), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
        break;
      }
    } else {
      // The tail lags behind a node that another post linked: help it on.
      mTail.compare_exchange_weak(tail, Pack(IndexOf(next), CountOf(tail) + 1), std::memory_order_acq_rel,
                                  std::memory_order_acquire);
    }
  }
  // Failure is fine here: another thread has already moved the tail past the old node.
  mTail.compare_exchange_strong(tail, Pack(index, CountOf(tail) + 1), std::memory_order_acq_rel,
                                std::memory_order_acquire);
  return true;
}

bool CompletionQueue::Take(CompletionPacket& packet) {
  for (;;) {
    std::uint64_t head = mHead.load(std::memory_order_acquire);
    std::uint64_t tail = mTail.load(std::memory_order_acquire);
    const std::uint64_t next = At(IndexOf(head)).mNext.load(std::memory_order_acquire);
    // Without this check, a recycled head node that is now the tail could make a filled queue look
    // empty.
    if (head != mHead.load(std::memory_order_acquire)) continue;
    if (IndexOf(head) == IndexOf(tail)) {
      if (IndexOf(next) == kNull) return false;
      // A post has linked its node but not yet moved the tail. The tail must go first, or the head
      // would pass it and FreeNode would recycle the node it still names.
      mTail.compare_exchange_weak(tail, Pack(IndexOf(next), CountOf(tail) + 1), std::memory_order_acq_rel,
                                  std::memory_order_acquire);
      continue;
    }
    if (IndexOf(next) == kNull) continue;  // a stale view; look again
    // Read the packet before the head moves: afterwards its node may be recycled. A stale read here is
    // harmless, since the head's count then makes the compare-and-swap fail.
    Node& first = At(IndexOf(next));
    CompletionPacket taken;
    taken.mBytes = first.mBytes.load(std::memory_order_relaxed);
    taken.mKey = first.mKey.load(std::memory_order_relaxed);
    taken.mOverlapped = first.mOverlapped.load(std::memory_order_relaxed);
    if (mHead.compare_exchange_weak(head, Pack(IndexOf(next), CountOf(head) + 1), std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      packet = taken;
      FreeNode(IndexOf(head));  // the old dummy
      return true;
    }
  }
}

}  // namespace Win32
