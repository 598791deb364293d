// The host's frame cache, which the cache suite serves: decoded frames and raw frames (a frame file's bytes),
// least recently used first out once their storage passes the budget. An entry costs the whole pixel memory it
// keeps alive (a crop, its parent's picture), so the budget bounds the memory the cache holds. A frame found or
// added stays valid for whoever holds it, also after it leaves the cache.
//
// Raw frames are kept for a short while only: the few most recently used (kRawFramesKept). A raw frame serves
// a request for the same frame at another size or with other settings, which comes soon after the first, if
// at all; kept longer, every raw frame of a clip played once would hold a block of new memory that the
// recycler could otherwise hand to the next frame's read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <variant>

#include <Framekeep/Framekeep.h>

namespace HostKit {

// A decoded frame is found by where it comes from and what it is: the cache identifier its clip was opened
// with, the stream, the frame number, its size and pixel format, and the bytes of the settings record it was
// decoded with (empty when none was given).
struct DecodedFrameKey {
  std::int32_t cacheId = 0;
  std::int32_t stream = 0;
  std::int32_t frameNumber = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t pixelFormat = 0;  // zilmediatypes::BEPixelFormat
  std::string settings;

  friend bool operator<(const DecodedFrameKey& a, const DecodedFrameKey& b) {
    return std::tie(a.cacheId, a.stream, a.frameNumber, a.width, a.height, a.pixelFormat, a.settings) <
           std::tie(b.cacheId, b.stream, b.frameNumber, b.width, b.height, b.pixelFormat, b.settings);
  }
  friend bool operator==(const DecodedFrameKey& a, const DecodedFrameKey& b) { return !(a < b) && !(b < a); }
};

// A raw frame by its clip's cache identifier and the frame's index.
struct RawFrameKey {
  std::int32_t cacheId = 0;
  std::int32_t frameIndex = 0;

  friend bool operator<(const RawFrameKey& a, const RawFrameKey& b) {
    return std::tie(a.cacheId, a.frameIndex) < std::tie(b.cacheId, b.frameIndex);
  }
  friend bool operator==(const RawFrameKey& a, const RawFrameKey& b) { return !(a < b) && !(b < a); }
};

// The two kinds never meet: no decoded frame's key equals a raw frame's.
using FrameCacheKey = std::variant<DecodedFrameKey, RawFrameKey>;

struct FrameCacheStats {
  std::size_t frames;  // decoded frames held
  std::size_t rawFrames;
  std::size_t bytes;  // storage held
  std::uint64_t hits;
  std::uint64_t misses;
  std::uint64_t additions;
};

// The budget of a process that sets none.
inline constexpr std::size_t kDefaultFrameCacheBudget = std::size_t{1} << 30;
// The raw frames the cache holds at most; beyond them, the least recently used raw frame leaves.
inline constexpr std::size_t kRawFramesKept = 4;

class FrameCache {
 public:
  // What a lookup adds to the statistics: a hit or a miss, or only a hit (a wait that looks again and again
  // is one lookup: only its last look, after which it gives up, counts a miss).
  enum class Counted { kHitOrMiss, kHitOnly };

  explicit FrameCache(std::size_t budget = kDefaultFrameCacheBudget) : mBudget(budget) {}
  FrameCache(const FrameCache&) = delete;
  FrameCache& operator=(const FrameCache&) = delete;

  // Adds the frame, or replaces the one under the same key, as the most recently used; then lets the least
  // recently used raw frames go until kRawFramesKept are left, and the least recently used of all until the
  // storage is within the budget (the new one too, when it alone is larger).
  void Put(const FrameCacheKey& key, const FK::FramekeepPtr& frame);
  // The frame under `key`, now the most recently used; null when there is none.
  [[nodiscard]] FK::FramekeepPtr Find(const FrameCacheKey& key, Counted counted = Counted::kHitOrMiss);

  // Lets the least recently used go until `bytes` more would fit the budget: what the next Put of that
  // size would let go, let go before the new frame's memory is taken, so that the memory given back serves it.
  void MakeRoom(std::size_t bytes);

  void SetBudget(std::size_t bytes);
  std::size_t Budget() const;
  // Forgets every frame and the statistics.
  void Clear();
  FrameCacheStats Stats() const;

 private:
  struct Entry {
    FK::FramekeepPtr frame;
    std::size_t bytes;
    std::list<const FrameCacheKey*>::iterator place;
  };

  // Lets the least recently used go until `incoming` more bytes fit the budget.
  void EvictLocked(std::size_t incoming = 0);
  void EraseLocked(std::map<FrameCacheKey, Entry>::iterator victim);

  mutable std::mutex mMutex;
  std::size_t mBudget;
  std::size_t mBytes = 0;
  std::map<FrameCacheKey, Entry> mEntries;
  // Most recently used first; each entry's key once.
  std::list<const FrameCacheKey*> mOrder;
  std::size_t mRawFrames = 0;
  std::uint64_t mHits = 0, mMisses = 0, mAdditions = 0;
};

// The process's frame cache: the one the cache suite serves. It makes room in itself for each new frame-sized
// block of the process's memory recycler that finds none idle, so that in a clip longer than the cache the
// frame that leaves gives its memory to the one that comes.
FrameCache& ProcessFrameCache();

// The process's cache, as tests and benchmarks set it up and read it.
FrameCacheStats GetFrameCacheStats();
void SetFrameCacheBudget(std::size_t bytes);
std::size_t GetFrameCacheBudget();
void ClearFrameCache();

}  // namespace HostKit
