// The frame cache on its own: what each key finds, the order frames leave in, what they cost and what the
// statistics count.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <Framekeep/Framekeep.h>
#include <HostKit/FrameCache.h>
#include <zilcore/utility/MemoryRecycler.h>

namespace {

using HostKit::DecodedFrameKey;
using HostKit::FrameCache;
using HostKit::RawFrameKey;

// A 64 × 4 frame of 16-bit BGRA pixels: 2 KiB of storage.
FK::FramekeepPtr SmallFrame() {
  FK::FramekeepPtr frame;
  EXPECT_EQ(FK::CreateFramekeep(frame, zilmediatypes::kBEPixelFormatBgra16u, 64, 4, {1, 1}, false, false), 0);
  return frame;
}

DecodedFrameKey Decoded(std::int32_t frameNumber, std::string settings = std::string(32, '\x08')) {
  return {1, 0, frameNumber, 64, 4, zilmediatypes::kBEPixelFormatBgra16u, std::move(settings)};
}

// Each field of a key tells frames apart, and a raw frame is never a decoded one, whatever the decoded key
// holds (a decoded key once stood in for raw frames, with a settings text of its own).
TEST(FrameCacheAlone, EveryFieldOfAKeyTellsFramesApart) {
  FrameCache cache;
  DecodedFrameKey asRawOnceWas = Decoded(5, "\x01raw");
  asRawOnceWas.stream = -1;
  asRawOnceWas.width = asRawOnceWas.height = 0;
  asRawOnceWas.pixelFormat = 0;
  std::vector<HostKit::FrameCacheKey> keys = {Decoded(5),
                                              RawFrameKey{1, 5},
                                              asRawOnceWas,
                                              RawFrameKey{2, 5},
                                              RawFrameKey{1, 6},
                                              Decoded(6),
                                              Decoded(5, std::string(32, '\x09')),
                                              Decoded(5, "")};
  for (const auto field :
       {&DecodedFrameKey::cacheId, &DecodedFrameKey::stream, &DecodedFrameKey::width, &DecodedFrameKey::height}) {
    DecodedFrameKey key = Decoded(5);
    key.*field += 1;
    keys.push_back(key);
  }
  DecodedFrameKey otherFormat = Decoded(5);
  otherFormat.pixelFormat = zilmediatypes::kBEPixelFormatBgra8u;
  keys.push_back(otherFormat);

  std::vector<FK::FramekeepPtr> frames;
  for (const auto& key : keys) {
    frames.push_back(SmallFrame());
    cache.Put(key, frames.back());
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(cache.Find(keys[i]), frames[i]) << "key " << i;
  const HostKit::FrameCacheStats stats = cache.Stats();
  EXPECT_EQ(stats.rawFrames, 3u);
  EXPECT_EQ(stats.frames, keys.size() - 3);
}

// The least recently used frame leaves first: a frame found is used again; a smaller budget lets frames go
// at once; a frame put under a key it already has replaces the old one and costs once.
TEST(FrameCacheAlone, TheLeastRecentlyUsedLeavesFirst) {
  const std::size_t frameBytes = SmallFrame()->GetStorageBytes();
  FrameCache cache(frameBytes * 3);
  for (std::int32_t n = 0; n < 3; ++n) cache.Put(Decoded(n), SmallFrame());
  ASSERT_NE(cache.Find(Decoded(0)), nullptr);
  cache.Put(RawFrameKey{1, 0}, SmallFrame());
  EXPECT_EQ(cache.Find(Decoded(1)), nullptr) << "the least recently used went";
  EXPECT_NE(cache.Find(Decoded(0)), nullptr);
  EXPECT_NE(cache.Find(Decoded(2)), nullptr);

  const FK::FramekeepPtr replacement = SmallFrame();
  cache.Put(Decoded(2), replacement);
  EXPECT_EQ(cache.Stats().bytes, frameBytes * 3);
  EXPECT_EQ(cache.Find(Decoded(2)), replacement);

  // Order now, most recent first: 2, 0, raw 0.
  cache.SetBudget(frameBytes * 2);
  EXPECT_EQ(cache.Find(RawFrameKey{1, 0}), nullptr);
  EXPECT_EQ(cache.Stats().rawFrames, 0u);
  cache.SetBudget(frameBytes - 1);
  EXPECT_EQ(cache.Stats().frames, 0u);
  EXPECT_EQ(cache.Stats().bytes, 0u);
  cache.Put(Decoded(7), SmallFrame());
  EXPECT_EQ(cache.Find(Decoded(7)), nullptr) << "a frame larger than the budget is not kept";
}

// Raw frames stay only while they are among the kRawFramesKept most recently used; the one that leaves is let
// go (its memory goes back to whoever else holds it, here no one), and decoded frames, older or not, stay.
TEST(FrameCacheAlone, OnlyTheMostRecentlyUsedRawFramesStay) {
  const std::size_t frameBytes = SmallFrame()->GetStorageBytes();
  constexpr auto kKept = static_cast<std::int32_t>(HostKit::kRawFramesKept);
  FrameCache cache;
  cache.Put(Decoded(0), SmallFrame());
  std::vector<std::weak_ptr<FK::Framekeep>> raw;
  for (std::int32_t n = 0; n < kKept; ++n) {
    const FK::FramekeepPtr frame = SmallFrame();
    raw.push_back(frame);
    cache.Put(RawFrameKey{1, n}, frame);
  }
  ASSERT_NE(cache.Find(RawFrameKey{1, 0}), nullptr);
  const FK::FramekeepPtr newest = SmallFrame();
  cache.Put(RawFrameKey{1, kKept}, newest);
  cache.Put(Decoded(1), SmallFrame());

  EXPECT_TRUE(raw[1].expired()) << "the least recently used raw frame went, and the cache holds nothing of it";
  EXPECT_EQ(cache.Find(RawFrameKey{1, 1}), nullptr);
  EXPECT_EQ(cache.Find(RawFrameKey{1, 0}), raw[0].lock()) << "found again, so used again";
  for (std::int32_t n = 2; n < kKept; ++n) EXPECT_EQ(cache.Find(RawFrameKey{1, n}), raw[n].lock()) << n;
  EXPECT_EQ(cache.Find(RawFrameKey{1, kKept}), newest);
  EXPECT_NE(cache.Find(Decoded(0)), nullptr) << "older than every raw frame, and still there";
  EXPECT_NE(cache.Find(Decoded(1)), nullptr);
  const HostKit::FrameCacheStats stats = cache.Stats();
  EXPECT_EQ(stats.rawFrames, HostKit::kRawFramesKept);
  EXPECT_EQ(stats.frames, 2u);
  EXPECT_EQ(stats.bytes, (HostKit::kRawFramesKept + 2) * frameBytes);
}

TEST(FrameCacheAlone, TheStatisticsCountLookupsAndAdditions) {
  FrameCache cache;
  cache.Put(Decoded(0), SmallFrame());
  cache.Put(Decoded(0), SmallFrame());
  cache.Put(RawFrameKey{1, 0}, SmallFrame());
  (void)cache.Find(Decoded(0));
  (void)cache.Find(Decoded(1));
  (void)cache.Find(Decoded(1), FrameCache::Counted::kHitOnly);
  (void)cache.Find(RawFrameKey{1, 0}, FrameCache::Counted::kHitOnly);
  HostKit::FrameCacheStats stats = cache.Stats();
  EXPECT_EQ(stats.frames, 1u);
  EXPECT_EQ(stats.rawFrames, 1u);
  EXPECT_EQ(stats.hits, 2u);
  EXPECT_EQ(stats.misses, 1u);
  EXPECT_EQ(stats.additions, 3u);
  cache.Clear();
  stats = cache.Stats();
  EXPECT_EQ(stats.frames + stats.rawFrames + stats.bytes + stats.hits + stats.misses + stats.additions, 0u);
  EXPECT_EQ(cache.Find(Decoded(0)), nullptr);
}

// In a clip longer than the process's cache, the frame that comes takes the memory of the one that leaves
// for it: the cache lets its oldest frame go before the new frame's memory is taken, not after.
TEST(ProcessFrameCache, ANewFrameTakesTheMemoryOfTheFrameThatLeavesForIt) {
  auto& recycler = zilcore::utility::MemoryRecycler::Get();
  const auto frameOfABlockOfItsOwn = [] {
    FK::FramekeepPtr frame;
    EXPECT_EQ(FK::CreateFramekeep(frame, zilmediatypes::kBEPixelFormatBgra16u, 1024, 640, {1, 1}, false, false), 0);
    return frame;
  };
  const std::size_t budget = HostKit::GetFrameCacheBudget();
  FrameCache& cache = HostKit::ProcessFrameCache();
  cache.Clear();
  FK::FramekeepPtr oldest = frameOfABlockOfItsOwn();
  ASSERT_GE(oldest->GetStorageBytes(), zilcore::utility::MemoryRecycler::kMappedBlockSize);
  cache.SetBudget(2 * oldest->GetStorageBytes());
  const void* oldestPixels = oldest->GetPictureRow(0);
  cache.Put(Decoded(0), oldest);
  oldest.reset();
  cache.Put(Decoded(1), frameOfABlockOfItsOwn());
  recycler.WaitForPreparations();
  recycler.Purge();  // nothing idle: only the frame that leaves can give the next one its memory

  const FK::FramekeepPtr next = frameOfABlockOfItsOwn();
  EXPECT_EQ(next->GetPictureRow(0), oldestPixels);
  EXPECT_EQ(cache.Find(Decoded(0)), nullptr);
  EXPECT_NE(cache.Find(Decoded(1)), nullptr) << "only what the new frame needs leaves";
  cache.Put(Decoded(2), next);
  EXPECT_EQ(cache.Stats().bytes, 2 * next->GetStorageBytes());
  cache.Clear();
  cache.SetBudget(budget);
}

}  // namespace
