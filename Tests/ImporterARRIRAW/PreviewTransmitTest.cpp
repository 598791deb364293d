// The settings preview's transmit path on the plug-in's own code against the host kit's transmit output:
// registration, the "frame wanted" gate, coalesced pushes and the end of transmit.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>
#include <HostKit/HostTransmitSuite.h>

#include "Instruments.h"
#include "PreviewTransmit.h"
#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW;
using SettingsDialog::PreviewTransmitter;
using SettingsDialog::TransmitFrameRequest;

// A frame reader that decodes nothing: it notes the index and scale asked for and answers a small frame
// whose width tells the index, so that a pushed frame shows which position it is.
struct FakeReader {
  // The log is static because Read is handed over as a plain function and has no object of its
  // own; the mutex is needed because pushes run on another thread than the test's.
  static inline std::mutex sMutex;
  static inline std::vector<std::pair<std::uint32_t, std::int32_t>> sCalls;

  static host::FrameBuffer Read(std::uint32_t index, std::int32_t scale, std::shared_ptr<CW::StillSequence>,
                                const ARRIRAWSourceSettings*, const std::shared_ptr<ARRIRAWDecoderState>*) {
    {
      std::lock_guard lock(sMutex);
      sCalls.emplace_back(index, scale);
    }
    host::FrameBuffer frame;
    if (HostKit::VPixCreatorSuite()->CreateBuffer(frame.Receive(), 2, ImporterAPI::kDecoderPixelFormat,
                                                  static_cast<std::int32_t>(index) + 1, 2, false, 0, 1, 1) != 0) {
      return {};
    }
    return frame;
  }
  static std::vector<std::pair<std::uint32_t, std::int32_t>> Calls() {
    std::lock_guard lock(sMutex);
    return sCalls;
  }
};

void IgnoreCallback(void*) {}

class PreviewTransmit : public ::testing::Test {
 protected:
  void SetUp() override {
    HostKit::InstallHostSuites();
    HostKit::OfferTransmitSuite();
    HostKit::ResetTransmitForTesting();
    // The cache remembers a failed lookup, so it is emptied for each case; otherwise the case that
    // withdraws the suite would leave the later ones without transmit.
    host::ResetSuiteCacheForTesting();
    host::RegisterSuiteService(HostKit::SuiteService());
    FakeReader::sCalls.clear();
    // The count before the case is the yardstick, so buffers that were already alive do not
    // matter.
    mLiveBefore = HostKit::LiveFrameBuffers();
  }
  void TearDown() override {
    HostKit::ResetTransmitForTesting();
    EXPECT_EQ(HostKit::GetTransmitStats().registered, 0) << "transmit ended with its dialog";
    // Read makes one buffer per request, so a frame that was neither handed on nor released shows
    // here as a higher count than SetUp noted.
    EXPECT_EQ(HostKit::LiveFrameBuffers(), mLiveBefore) << "every frame read was handed over";
  }

  static TransmitFrameRequest Request(std::uint32_t index) {
    // A request carries only a pointer to the settings and may be worked on after this function
    // has returned, so they have static lifetime.
    static const ARRIRAWSourceSettings sSettings{};
    TransmitFrameRequest request;
    request.frameIndex = index;
    request.settings = &sSettings;
    request.readFrame = &FakeReader::Read;
    return request;
  }

  // Ending transmit drops a push that has not started, so the cases wait for the ones they look at.
  static void WaitFor(std::int64_t HostKit::TransmitStats::*count, std::int64_t atLeast) {
    while (HostKit::GetTransmitStats().*count < atLeast) std::this_thread::yield();
  }

  std::int64_t mLiveBefore = 0;
};

TEST_F(PreviewTransmit, WithoutTheSuiteTheresNoTransmitAndTheHostIsAskedOnce) {
  HostKit::WithdrawTransmitSuite();
  const std::int64_t asked = HostKit::SuiteAcquisitions();
  // Only this first start reaches the host; the second is answered from the cache, so the count
  // stays at one more than before.
  EXPECT_EQ(PreviewTransmitter::Start(16, 8, 1000, &IgnoreCallback, nullptr), nullptr);
  EXPECT_EQ(HostKit::SuiteAcquisitions(), asked + 1);
  EXPECT_EQ(PreviewTransmitter::Start(16, 8, 1000, &IgnoreCallback, nullptr), nullptr);
  EXPECT_EQ(HostKit::SuiteAcquisitions(), asked + 1) << "the suite cache keeps the failure";
}

TEST_F(PreviewTransmit, RegistersTheClipsPictureAndPushesAtFullSizeWhenWanted) {
  auto transmitter = PreviewTransmitter::Start(3424, 2202, 10160640000, &IgnoreCallback, nullptr);
  ASSERT_NE(transmitter, nullptr);
  EXPECT_TRUE(transmitter->HasExecutor());
  EXPECT_EQ(HostKit::GetTransmitStats().registered, 1);
  const ImporterAPI::TransmitInvocationRec& invocation = transmitter->Invocation();
  EXPECT_EQ(invocation.width, 3424u);
  EXPECT_EQ(invocation.height, 2202u);
  EXPECT_EQ(invocation.frameDuration, 10160640000);

  std::vector<std::int32_t> pushedWidths;
  std::mutex mutex;
  HostKit::SetTransmitSink([&](const ImporterAPI::TransmitInvocationRec&, ImporterAPI::VPixHandle frame) {
    std::lock_guard lock(mutex);
    pushedWidths.push_back((*frame)->right - (*frame)->left);
    (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
  });
  HostKit::SetTransmitFrameWanted(false);
  transmitter->Publish(Request(4));
  // The push task must have asked whether a frame is wanted before transmit ends. Without this
  // wait the push could be dropped first, and the empty call log would prove nothing about the
  // gate.
  WaitFor(&HostKit::TransmitStats::questions, 1);
  transmitter.reset();
  EXPECT_TRUE(FakeReader::Calls().empty()) << "nothing is decoded for an output that wants nothing";

  HostKit::SetTransmitFrameWanted(true);
  transmitter = PreviewTransmitter::Start(3424, 2202, 10160640000, &IgnoreCallback, nullptr);
  ASSERT_NE(transmitter, nullptr);
  transmitter->Publish(Request(4));
  WaitFor(&HostKit::TransmitStats::pushes, 1);
  // Transmit is ended before the results are looked at, because the test reads the widths without
  // taking the mutex.
  transmitter.reset();
  // Index 4 at scale 1 is full size, and the frame made for it is 5 wide. The registered 3424 x
  // 2202 plays no part in the size of the fake frame.
  EXPECT_EQ(FakeReader::Calls(), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{4, 1}}));
  EXPECT_EQ(pushedWidths, std::vector<std::int32_t>{5});
}

// Ten moves of the scrub slider while a push task waits give one more push, of the last position.
TEST_F(PreviewTransmit, MovesWhileAPushWaitsGiveOnePushOfTheNewest) {
  std::mutex mutex;
  std::condition_variable changed;
  bool firstPushArrived = false, releaseFirstPush = false;
  std::vector<std::int32_t> pushedWidths;
  // The sink holds the first push until the test lets it go. The wait gives up the mutex
  // meanwhile, so the test can take it, and since the flag stays set, later pushes pass straight
  // through.
  HostKit::SetTransmitSink([&](const ImporterAPI::TransmitInvocationRec&, ImporterAPI::VPixHandle frame) {
    std::unique_lock lock(mutex);
    pushedWidths.push_back((*frame)->right - (*frame)->left);
    (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
    firstPushArrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return releaseFirstPush; });
  });
  auto transmitter = PreviewTransmitter::Start(16, 8, 1000, &IgnoreCallback, nullptr);
  ASSERT_NE(transmitter, nullptr);
  transmitter->Publish(Request(0));
  {
    std::unique_lock lock(mutex);
    // Position 0 must already be in the sink before more is published; if it were still waiting, a
    // newer position could take its place and the first push would be lost.
    changed.wait(lock, [&] { return firstPushArrived; });
  }
  // Each position replaces the one still waiting, so of 1 to 10 only 10 is read: the widths are 1
  // and 11, and the reader is called for 0 and 10 only.
  for (std::uint32_t position = 1; position <= 10; ++position) transmitter->Publish(Request(position));
  {
    std::lock_guard lock(mutex);
    releaseFirstPush = true;
    changed.notify_all();
  }
  WaitFor(&HostKit::TransmitStats::pushes, 2);
  transmitter.reset();
  EXPECT_EQ(pushedWidths, (std::vector<std::int32_t>{1, 11}));
  EXPECT_EQ(FakeReader::Calls(), (std::vector<std::pair<std::uint32_t, std::int32_t>>{{0, 1}, {10, 1}}));
}

// The host may ask for a frame from a thread of its own at any time while the dialog publishes.
TEST_F(PreviewTransmit, CallbacksFromAnotherThreadWhilePublishing) {
  struct Context {
    std::atomic<int> calls{0};
  } context;
  auto transmitter = PreviewTransmitter::Start(
      16, 8, 1000, [](void* c) { static_cast<Context*>(c)->calls.fetch_add(1); }, &context);
  ASSERT_NE(transmitter, nullptr);
  std::atomic<bool> stop{false};
  std::thread output([&] {
    while (!stop) (void)HostKit::RequestTransmitFrames();
  });
  for (std::uint32_t position = 0; position < 200; ++position) transmitter->Publish(Request(position % 7));
  while (context.calls.load() == 0) std::this_thread::yield();
  // The publishes above may all have run before the output first wanted a frame; one more now that it does
  // is read and pushed whatever the timing.
  transmitter->Publish(Request(3));
  WaitFor(&HostKit::TransmitStats::pushes, 1);
  transmitter.reset();
  const int callsAtEnd = context.calls.load();
  stop = true;
  output.join();
  EXPECT_EQ(context.calls.load(), callsAtEnd) << "no callback after transmit ended";
  EXPECT_FALSE(FakeReader::Calls().empty());
}

// The plug-in's code as it ships (the build the tests link) keeps no benchmark instrument: the queued
// pushes and the preview's stage times count only in the benchmarks' build.
TEST(Instruments, TheShippedBuildCountsNothing) {
  EXPECT_FALSE(instruments::kCounting);
  for (const char* name : {"transmit.queuedPushes", "preview.decode", "preview.total"}) {
    EXPECT_EQ(instruments::Find(name), nullptr) << name;
  }
}

}  // namespace
