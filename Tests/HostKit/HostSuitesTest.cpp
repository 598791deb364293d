// The host suites that HostKit implements, called as a plug-in calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <Clipworks/IdentifiedDecodeQueue.h>
#include <Framekeep/Framekeep.h>
#include <HostKit/HostSuites.h>
#include <ImporterAPI/Results.h>

namespace {

using ImporterAPI::VPixHandle;

// Calls the host's suites through the tables HostKit hands out and checks their answers at the
// edges: frame rates, aligned raw buffers and a frame cache bounded by bytes. The cache outlives a
// single test, so FrameCacheTest clears it before and after each one. Frames go in through Add or
// through an AddingRequest run by a decode queue, and come out through WaitForFrame, which is
// asked with the same numbers and settings they were added under.
TEST(LegacySuite, FrameDurationIsTheHostsTicksPerFrame) {
  const ImporterAPI::LegacySuite1* legacy = HostKit::LegacySuite();
  struct Case {
    std::int32_t numerator, denominator;
    std::int64_t ticks;
  };
  // A second has 254016000000 ticks, so 25000/1000, which is 25 frames a second, gives
  // 254016000000 / 25 = 10160640000. The 23976/1000 row pins the rounding: 10594594594.59 is cut
  // to 10594594594, not rounded up.
  const Case cases[] = {{25000, 1000, 10160640000},
                        {23976, 1000, 10594594594},
                        {24000, 1001, 10594584000},
                        {60, 1, 4233600000},
                        {1, 1000, 254016000000000}};
  for (const Case& c : cases) {
    std::int64_t ticks = 0;
    EXPECT_EQ(legacy->FrameDurationFromRate(c.numerator, c.denominator, &ticks), 0);
    EXPECT_EQ(ticks, c.ticks) << c.numerator << "/" << c.denominator;
  }
  for (const auto& [numerator, denominator] : {std::pair{0, 1000}, {-25, 1}, {25, 0}, {25, -1}}) {
    // A refused rate must leave the caller's value untouched, which a start value other than 0
    // makes visible.
    std::int64_t ticks = 77;
    EXPECT_NE(legacy->FrameDurationFromRate(numerator, denominator, &ticks), 0);
    EXPECT_EQ(ticks, 77);
  }
  EXPECT_NE(legacy->FrameDurationFromRate(25, 1, nullptr), 0);
}

// A raw buffer starts at a multiple of the alignment asked for and holds at least the size asked for.
TEST(VPixCreatorSuite, RawBuffersHonourTheAlignment) {
  const auto* creator = HostKit::VPixCreatorSuite();
  const auto* vpix = HostKit::VPixSuite();
  for (const std::uint32_t alignment : {1u, 2u, 16u, 64u, 4096u, 65536u}) {
    for (const std::uint32_t size : {1u, 4096u, 4097u, 11000000u}) {
      SCOPED_TRACE(testing::Message() << alignment << " " << size);
      VPixHandle raw = nullptr;
      ASSERT_EQ(creator->CreateRawBuffer(&raw, 2, size, alignment), 0);
      char* address = nullptr;
      ASSERT_EQ(vpix->GetPixelAddress(raw, ImporterAPI::kVPixAccessReadWrite, &address), 0);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address) % alignment, 0u);
      const auto& record = **raw;
      // The record describes the buffer as a picture of 4-byte pixels, so its capacity is width ×
      // 4 × height, multiplied in 64 bits.
      EXPECT_GE(std::uint64_t(record.right - record.left) * 4 * std::uint64_t(record.bottom - record.top), size);
      address[size - 1] = 1;  // the last byte asked for is the buffer's
      vpix->ReleaseBuffer(raw);
    }
  }
  // None of these is a power of two, and 0 would leave nothing to align to.
  for (const std::uint32_t alignment : {0u, 3u, 4095u}) {
    // Starts as a non-null value, so the null seen afterwards must have been written by the
    // refusing call.
    VPixHandle raw = reinterpret_cast<VPixHandle>(1);
    EXPECT_NE(creator->CreateRawBuffer(&raw, 2, 4096, alignment), 0) << alignment;
    EXPECT_EQ(raw, nullptr);
  }
  EXPECT_EQ(HostKit::LiveFrameBuffers(), 0);
}

class FrameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { HostKit::ClearFrameCache(); }
  void TearDown() override {
    // The budget is not part of what ClearFrameCache is relied on for here: a test that lowers it
    // would otherwise pass its small limit on to the next.
    HostKit::SetFrameCacheBudget(std::size_t{1} << 30);
    HostKit::ClearFrameCache();
  }

  // A 2880 × 1620 crop of a 3424 × 2202 picture, as the importer caches a decoded frame.
  static FK::FramekeepPtr CroppedFrame() {
    FK::FramekeepPtr parent, crop;
    EXPECT_EQ(FK::CreateFramekeep(parent, zilmediatypes::kBEPixelFormatBgra16u, 3424, 2202, {1, 1}, false, false), 0);
    // The rectangle is left, top, right, bottom: 3152 - 272 = 2880 wide and 1911 - 291 = 1620
    // high. Just the crop is returned, so it has to keep the parent's pixels alive.
    EXPECT_EQ(FK::CreateVideoSubFrame(crop, parent, FK::Rect{272, 291, 3152, 1911}), 0);
    return crop;
  }
  // Four 16-bit channels make 8 bytes a pixel: 3424 × 8 × 2202 = 60317184 bytes, with no row
  // padding.
  static constexpr std::size_t kParentBytes = std::size_t{3424} * 8 * 2202;

  static void Add(const FK::FramekeepPtr& frame, std::int32_t number) {
    VPixHandle handle = FK::NewVPixFromFramekeep(frame);
    const unsigned char settings[32] = {8};
    EXPECT_EQ(HostKit::VPixCacheSuite()->AddFrame(1, 0, handle, number, settings, 32), 0);
    // The handle goes away at once, so the cache needs its own hold on the frame.
    FK::DisposeVPixFromFramekeep(handle);
  }
};

// A crop costs its parent's whole picture, so the budget bounds the memory held.
TEST_F(FrameCacheTest, ACropCostsTheStorageItKeepsAlive) {
  Add(CroppedFrame(), 0);
  EXPECT_EQ(HostKit::GetFrameCacheStats().bytes, kParentBytes);
  // Two and a half parents are 150792960 bytes, room for two whole pictures. Were a crop charged
  // for its own 2880 × 1620 × 8 = 37324800 bytes, all four would fit and the count below would be
  // 4.
  HostKit::SetFrameCacheBudget(kParentBytes * 5 / 2);
  for (std::int32_t n = 1; n < 4; ++n) Add(CroppedFrame(), n);
  const HostKit::FrameCacheStats stats = HostKit::GetFrameCacheStats();
  EXPECT_EQ(stats.frames, 2u);
  EXPECT_LE(stats.bytes, kParentBytes * 5 / 2);
}

// A frame request that adds its frame from a queue's CPU phase, after the test lets it.
class AddingRequest final : public CW::IdentifiedDecodeRequest {
 public:
  explicit AddingRequest(FK::FramekeepPtr frame) : mFrame(std::move(frame)) {}
  std::int32_t InitiateIO(IOCompletion) override { return CW::kResultNoReadNeeded; }
  std::int32_t DoCPUProcessing() override {
    // Gives the test time to enter WaitForFrame before the request ends, so that the wait really
    // waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (mFrame) {
      VPixHandle handle = FK::NewVPixFromFramekeep(mFrame);
      const unsigned char settings[32] = {8};
      HostKit::VPixCacheSuite()->AddFrame(1, 0, handle, 5, settings, 32);
      FK::DisposeVPixFromFramekeep(handle);
    }
    return 0;
  }
  // A new identifier on each call keeps two requests from being taken for the same one.
  zilcore::utility::Guid GetIdentifier() override { return zilcore::utility::Guid::CreateUnique(); }

 private:
  FK::FramekeepPtr mFrame;
};

// The wait returns the frame once a request has cached it, and null once no request is left without it.
TEST_F(FrameCacheTest, WaitReturnsWhenTheFrameIsCachedOrNoRequestIsLive) {
  const ImporterAPI::FrameFormatRec format{2880, 1620, ImporterAPI::kDecoderPixelFormat};
  const unsigned char settings[32] = {8};
  EXPECT_EQ(HostKit::WaitForFrame(1, 0, 5, format, settings, 32), nullptr);

  auto queue = CW::CreateIdentifiedDecodeQueue(zilcore::threads::GetCPUBoundExecutor(), -1, 0, false);
  ASSERT_EQ(queue->Submit(std::make_shared<AddingRequest>(nullptr)), 0);
  // The request carries no frame and ends without adding one, so the wait must end on the
  // request's end.
  EXPECT_EQ(HostKit::WaitForFrame(1, 0, 5, format, settings, 32), nullptr);
  EXPECT_EQ(queue->GetLiveCount(), 0);

  FK::FramekeepPtr crop = CroppedFrame();
  ASSERT_EQ(queue->Submit(std::make_shared<AddingRequest>(crop)), 0);
  VPixHandle found = HostKit::WaitForFrame(1, 0, 5, format, settings, 32);
  ASSERT_NE(found, nullptr);
  // Pointer equality: the cache hands back the very frame that was added, not a copy of its
  // pixels.
  EXPECT_EQ(FK::GetFramekeep(found), crop);
  HostKit::VPixSuite()->ReleaseBuffer(found);
}

}  // namespace
