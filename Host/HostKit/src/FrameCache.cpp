/*
 * Holds frames in a map, with a list of pointers to the map's keys recording their order of use.
 * The public methods take the mutex, and the Locked helpers rely on it being held while they keep
 * map, list, byte total and raw frame count in step. The process's cache also registers with the
 * memory recycler, whose callback evicts through MakeRoom.
 */
#include "HostKit/FrameCache.h"

#include <iterator>

#include <BXTFoundation/ProcessLifetime.h>
#include <zilcore/utility/MemoryRecycler.h>

namespace HostKit {

void FrameCache::Put(const FrameCacheKey& key, const FK::FramekeepPtr& frame) {
  // The whole storage behind the frame: a crop keeps its parent's picture alive, so that is what it costs.
  const std::size_t size = frame->GetStorageBytes();
  std::lock_guard lock(mMutex);
  if (auto it = mEntries.find(key); it != mEntries.end()) {
    // Only the old size leaves here, as the new one is added below for both branches: replacing 30
    // bytes by 50 in a total of 100 gives 120.
    mBytes -= it->second.bytes;
    it->second.frame = frame;
    it->second.bytes = size;
    mOrder.splice(mOrder.begin(), mOrder, it->second.place);
  } else {
    it = mEntries.emplace(key, Entry{frame, size, {}}).first;
    // Points at the key inside the map, not the caller's, which may be gone after the call; map
    // nodes stay put until erased.
    mOrder.push_front(&it->first);
    it->second.place = mOrder.begin();
    if (std::holds_alternative<RawFrameKey>(key)) ++mRawFrames;
  }
  mBytes += size;
  ++mAdditions;
  EvictLocked();
}

FK::FramekeepPtr FrameCache::Find(const FrameCacheKey& key, Counted counted) {
  std::lock_guard lock(mMutex);
  const auto it = mEntries.find(key);
  if (it == mEntries.end()) {
    if (counted == Counted::kHitOrMiss) ++mMisses;
    return nullptr;
  }
  ++mHits;
  mOrder.splice(mOrder.begin(), mOrder, it->second.place);
  return it->second.frame;
}

void FrameCache::MakeRoom(std::size_t bytes) {
  std::lock_guard lock(mMutex);
  EvictLocked(bytes);
}

void FrameCache::SetBudget(std::size_t bytes) {
  std::lock_guard lock(mMutex);
  mBudget = bytes;
  EvictLocked();
}

std::size_t FrameCache::Budget() const {
  std::lock_guard lock(mMutex);
  return mBudget;
}

void FrameCache::Clear() {
  std::lock_guard lock(mMutex);
  mOrder.clear();
  mEntries.clear();
  mBytes = 0;
  mRawFrames = 0;
  mHits = mMisses = mAdditions = 0;
}

FrameCacheStats FrameCache::Stats() const {
  std::lock_guard lock(mMutex);
  return {mEntries.size() - mRawFrames, mRawFrames, mBytes, mHits, mMisses, mAdditions};
}

void FrameCache::EvictLocked(std::size_t incoming) {
  // From the back: the least recently used raw frames leave first.
  for (auto place = mOrder.end(); mRawFrames > kRawFramesKept && place != mOrder.begin();) {
    // `place` stays one behind the candidate, so erasing the candidate leaves it valid for the
    // next step.
    const auto here = std::prev(place);
    if (std::holds_alternative<RawFrameKey>(**here)) {
      EraseLocked(mEntries.find(**here));
    } else {
      place = here;
    }
  }
  // mBytes + incoming > mBudget, without wrapping for any incoming.
  while (!mOrder.empty() && (mBytes > mBudget || incoming > mBudget - mBytes)) {
    // With a budget of 100, 70 held and 40 incoming, 40 exceeds the 30 left, so the oldest entry
    // goes. An incoming size above the whole budget empties the cache and the loop ends.
    EraseLocked(mEntries.find(*mOrder.back()));
  }
}

void FrameCache::EraseLocked(std::map<FrameCacheKey, Entry>::iterator victim) {
  if (std::holds_alternative<RawFrameKey>(victim->first)) --mRawFrames;
  mBytes -= victim->second.bytes;
  // The list node goes first, because its iterator is stored in the map entry and its pointer
  // refers to that entry's key.
  mOrder.erase(victim->second.place);
  mEntries.erase(victim);
}

namespace {

FrameCache* sProcessCache = nullptr;  // set once, before the recycler may call MakeRoomInProcessCache

void MakeRoomInProcessCache(std::size_t bytes) { sProcessCache->MakeRoom(bytes); }

}  // namespace

FrameCache& ProcessFrameCache() {
  static FrameCache& sCache = []() -> FrameCache& {
    sProcessCache = &BXT::ProcessLifetime<FrameCache>();
    zilcore::utility::MemoryRecycler::Get().SetReclaimer(&MakeRoomInProcessCache);
    return *sProcessCache;
  }();
  return sCache;
}

FrameCacheStats GetFrameCacheStats() { return ProcessFrameCache().Stats(); }
void SetFrameCacheBudget(std::size_t bytes) { ProcessFrameCache().SetBudget(bytes); }
std::size_t GetFrameCacheBudget() { return ProcessFrameCache().Budget(); }
void ClearFrameCache() { ProcessFrameCache().Clear(); }

}  // namespace HostKit
