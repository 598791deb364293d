// The host's transmit output, driven as a plug-in drives it: registration, the output's callbacks from
// threads of its own, "frame wanted" and pushes whose frames the host takes whatever it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>
#include <Framekeep/Framekeep.h>
#include <HostKit/HostTransmitSuite.h>

namespace {

using ImporterAPI::TransmitFrameEntry;
using ImporterAPI::TransmitInvocationRec;
using ImporterAPI::TransmitPushRec;
using ImporterAPI::VPixHandle;

// Drives the host's transmit output from both ends. As the plug-in, the tests register an
// invocation, ask whether a frame is wanted and push frames; as the host, they request frames,
// which runs the registered callbacks, and receive pushes in a sink. Registrations, counters and
// the sink belong to the process, so the fixture resets them around each test. An invocation is
// known by its record, which has to stay in place while registered.
class TransmitSuiteTest : public testing::Test {
 protected:
  void SetUp() override {
    // Does not offer the transmit suite: IsOfferedOnlyWhenAskedFor relies on the suite being
    // absent until OfferTransmitSuite is called.
    HostKit::InstallHostSuites();
    HostKit::ResetTransmitForTesting();
  }
  // Tests compare absolute counts, such as one push or no registrations, so nothing may be carried
  // over to the next one.
  void TearDown() override { HostKit::ResetTransmitForTesting(); }

  // Taken directly from HostKit rather than acquired through the suite service, so the tests can
  // call it while it is not offered.
  const ImporterAPI::TransmitInvocationSuite1* mSuite = HostKit::TransmitSuite();
};

// The caller owns the frame until it is pushed. A failed creation is reported without ending the
// test, and the handle is then returned as the call left it.
VPixHandle NewFrame(int width, int height) {
  VPixHandle frame = nullptr;
  EXPECT_EQ(HostKit::VPixCreatorSuite()->CreateBuffer(&frame, 2, ImporterAPI::kDecoderPixelFormat, width, height, false,
                                                      0, 1, 1),
            0);
  return frame;
}

// Keeps the pointer, not the entries, so they must outlive the push. The count is the caller's
// claim, which lets a test announce more than one entry.
TransmitPushRec PushOf(const TransmitFrameEntry* entries, std::uint64_t count = 1) {
  return TransmitPushRec{ImporterAPI::kTransmitPushTime, ImporterAPI::kTransmitPushWord8,
                         ImporterAPI::kTransmitPushWord12, entries, count};
}

// The context must be a std::atomic<int>: the host may run callbacks on another thread than the
// one reading the count.
void NoteCall(void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); }

TEST_F(TransmitSuiteTest, TheInvocationRecordHoldsOnlyWhatIsAskedFor) {
  const TransmitInvocationRec record = ImporterAPI::MakeTransmitInvocation(3424, 2202, 10160640000);
  unsigned char bytes[sizeof(record)];
  std::memcpy(bytes, &record, sizeof(record));
  std::uint32_t word;
  // Together with the duration at 112 to 119 and the two zero ranges below, these words account
  // for all of the first 132 bytes, so a field that moves or is filled unasked is noticed.
  for (const auto& [offset, value] : {std::pair{92, 1u}, {96, 3424u}, {100, 2202u}, {104, 1u}, {108, 1u}, {120, 0u}}) {
    std::memcpy(&word, bytes + offset, 4);
    EXPECT_EQ(word, value) << offset;
  }
  std::int64_t duration;
  std::memcpy(&duration, bytes + 112, 8);
  EXPECT_EQ(duration, 10160640000);
  for (int offset = 0; offset < 92; ++offset) EXPECT_EQ(bytes[offset], 0) << offset;
  for (int offset = 124; offset < 132; ++offset) EXPECT_EQ(bytes[offset], 0) << offset;
}

TEST_F(TransmitSuiteTest, IsOfferedOnlyWhenAskedFor) {
  // A non-null start shows that a failed AcquireSuite clears the caller's pointer.
  const void* suite = reinterpret_cast<const void*>(1);
  const auto& name = ImporterAPI::kTransmitInvocationSuite;
  EXPECT_NE(HostKit::SuiteService()->AcquireSuite(name.name, name.version, &suite), 0);
  EXPECT_EQ(suite, nullptr);
  HostKit::OfferTransmitSuite();
  EXPECT_EQ(HostKit::SuiteService()->AcquireSuite(name.name, name.version, &suite), 0);
  EXPECT_EQ(suite, mSuite);
  HostKit::WithdrawTransmitSuite();
  EXPECT_NE(HostKit::SuiteService()->AcquireSuite(name.name, name.version, &suite), 0);
}

TEST_F(TransmitSuiteTest, FrameWantedAnswersForRegisteredInvocationsOnly) {
  const TransmitInvocationRec record = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  std::atomic<int> calls{0};
  // Neither of the two answers, 0 and 1, so a refused question that writes anything is caught.
  std::uint32_t wanted = 7;
  EXPECT_NE(mSuite->IsFrameWanted(&record, &wanted), 0);
  EXPECT_EQ(wanted, 7u);

  ASSERT_EQ(mSuite->RegisterInvocation(&record, &NoteCall, &calls), 0);
  EXPECT_NE(mSuite->RegisterInvocation(&record, &NoteCall, &calls), 0) << "registered twice";
  EXPECT_EQ(mSuite->IsFrameWanted(&record, &wanted), 0);
  EXPECT_EQ(wanted, 1u);
  HostKit::SetTransmitFrameWanted(false);
  EXPECT_EQ(mSuite->IsFrameWanted(&record, &wanted), 0);
  EXPECT_EQ(wanted, 0u);
  EXPECT_NE(mSuite->IsFrameWanted(&record, nullptr), 0);

  // The result is the number of callbacks run. It is 1 although frames were just declared
  // unwanted: that setting changes the answer of IsFrameWanted and does not hold back callbacks.
  EXPECT_EQ(HostKit::RequestTransmitFrames(), 1);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(mSuite->UnregisterInvocation(&record), 0);
  EXPECT_NE(mSuite->UnregisterInvocation(&record), 0);
  EXPECT_NE(mSuite->IsFrameWanted(&record, &wanted), 0);
  EXPECT_EQ(HostKit::RequestTransmitFrames(), 0);
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(TransmitSuiteTest, RefusesInvocationsWithoutCallbackOrPicture) {
  std::atomic<int> calls{0};
  const TransmitInvocationRec good = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  EXPECT_NE(mSuite->RegisterInvocation(nullptr, &NoteCall, &calls), 0);
  EXPECT_NE(mSuite->RegisterInvocation(&good, nullptr, &calls), 0);
  // Width, height and duration are zeroed in turn; none of the three may be 0.
  for (const TransmitInvocationRec& bad :
       {ImporterAPI::MakeTransmitInvocation(0, 8, 1000), ImporterAPI::MakeTransmitInvocation(16, 0, 1000),
        ImporterAPI::MakeTransmitInvocation(16, 8, 0)}) {
    EXPECT_NE(mSuite->RegisterInvocation(&bad, &NoteCall, &calls), 0);
  }
  EXPECT_EQ(HostKit::GetTransmitStats().registered, 0);
}

// Accepted or refused, a push's frame belongs to the host afterwards; only well-formed pushes of a
// registered invocation reach the sink.
TEST_F(TransmitSuiteTest, PushesTakeTheirFramesWhateverTheyAnswer) {
  const TransmitInvocationRec record = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  // Has the same contents as `record` but another address. Its push is refused below, so a
  // registration goes by the record's address and not by its fields.
  const TransmitInvocationRec stranger = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  std::atomic<int> calls{0};
  ASSERT_EQ(mSuite->RegisterInvocation(&record, &NoteCall, &calls), 0);
  std::vector<FK::FramekeepPtr> received;
  // The sink owns the handle it is given and has to release it. The pointer kept in `received`
  // lets the test look at the frame after that.
  HostKit::SetTransmitSink([&](const TransmitInvocationRec& invocation, VPixHandle frame) {
    EXPECT_EQ(invocation.width, 16u);
    received.push_back(FK::GetFramekeep(frame));
    (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
  });
  const std::int64_t before = HostKit::LiveFrameBuffers();

  // The frame is 5 × 3 while the invocation says 16 × 8: a push need not match the registered size
  // and arrives unscaled.
  TransmitFrameEntry entry{NewFrame(5, 3), {}};
  TransmitPushRec push = PushOf(&entry);
  EXPECT_EQ(mSuite->PushFrame(&record, &push), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->GetWidth(), 5);
  EXPECT_EQ(received[0]->GetHeight(), 3);

  struct Case {
    const char* what;
    const TransmitInvocationRec* record;
    std::int64_t time;
    std::int32_t word12;
    std::uint64_t count;
  };
  const Case refused[] = {{"unregistered invocation", &stranger, -1, 3, 1},
                          {"time not -1", &record, 0, 3, 1},
                          {"word 12 not 3", &record, -1, 0, 1},
                          {"two entries", &record, -1, 3, 2},
                          {"more entries than a push holds", &record, -1, 3, 17}};
  for (const Case& c : refused) {
    std::vector<TransmitFrameEntry> entries;
    // Always 17 real frames, so that even the largest count in the table points at valid entries.
    for (int i = 0; i < 17; ++i) entries.push_back({NewFrame(4, 4), {}});
    TransmitPushRec bad = PushOf(entries.data(), c.count);
    bad.time = c.time;
    bad.word12 = c.word12;
    EXPECT_NE(mSuite->PushFrame(c.record, &bad), 0) << c.what;
    // Frames past the announced count were never handed over and are still the test's. With a
    // count of 1 it releases 16 and the host one; with 17 the loop does nothing and the host must
    // have released them all.
    for (std::size_t i = c.count; i < entries.size(); ++i) (void)HostKit::VPixSuite()->ReleaseBuffer(entries[i].frame);
    EXPECT_EQ(HostKit::LiveFrameBuffers(), before) << c.what << ": every pushed frame was released";
  }
  EXPECT_EQ(HostKit::LiveFrameBuffers(), before) << "every pushed frame was released";
  EXPECT_EQ(received.size(), 1u);
  const HostKit::TransmitStats stats = HostKit::GetTransmitStats();
  EXPECT_EQ(stats.pushes, 1);
  // All five refusals are counted, including the one for an invocation that was never registered,
  // while `pushes` counts the accepted one.
  EXPECT_EQ(stats.refusedPushes, static_cast<std::int64_t>(std::size(refused)));
  EXPECT_EQ(mSuite->UnregisterInvocation(&record), 0);
}

// A push answers the latest "frame wanted": one that never came (a frame the plug-in could not decode) holds
// up a wait only until a later question's push has reached the sink.
TEST_F(TransmitSuiteTest, AWaitEndsOnThePushOfTheLatestQuestion) {
  const TransmitInvocationRec record = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  std::atomic<int> calls{0};
  ASSERT_EQ(mSuite->RegisterInvocation(&record, &NoteCall, &calls), 0);
  HostKit::SetTransmitSink(
      [](const TransmitInvocationRec&, VPixHandle frame) { (void)HostKit::VPixSuite()->ReleaseBuffer(frame); });
  // With no time to wait, the call merely reports whether the output is idle at this moment.
  constexpr std::chrono::milliseconds kNow{0};
  EXPECT_TRUE(HostKit::WaitForTransmitIdle(kNow, kNow)) << "nothing asked yet";
  std::uint32_t wanted = 0;
  ASSERT_EQ(mSuite->IsFrameWanted(&record, &wanted), 0);
  ASSERT_EQ(wanted, 1u);
  EXPECT_FALSE(HostKit::WaitForTransmitIdle(kNow, kNow)) << "a push may still come";
  // The first question stays unanswered on purpose. Two questions and one push still end idle
  // below, so the host does not balance their numbers but looks at whether a push followed the
  // latest question.
  ASSERT_EQ(mSuite->IsFrameWanted(&record, &wanted), 0);
  TransmitFrameEntry entry{NewFrame(4, 4), {}};
  const TransmitPushRec push = PushOf(&entry);
  ASSERT_EQ(mSuite->PushFrame(&record, &push), 0);
  EXPECT_TRUE(HostKit::WaitForTransmitIdle(kNow, kNow)) << "the latest question has its push";
  ASSERT_EQ(mSuite->IsFrameWanted(&record, &wanted), 0);
  EXPECT_FALSE(HostKit::WaitForTransmitIdle(kNow, kNow));
  EXPECT_EQ(mSuite->UnregisterInvocation(&record), 0);
}

// A callback that throws ends as a callback that returned: it no longer runs, and its invocation can be
// unregistered.
TEST_F(TransmitSuiteTest, ACallbackThatThrowsLeavesTheOutputAsItWas) {
  // Static because the detached thread below may still be using it after the test has given up and
  // returned.
  static const TransmitInvocationRec sRecord = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  ASSERT_EQ(mSuite->RegisterInvocation(
                &sRecord, [](void*) { throw std::runtime_error("a callback that throws"); }, nullptr),
            0);
  // The exception passes through the host to whoever requested the frames; the host has to finish
  // its own bookkeeping on the way out.
  EXPECT_THROW((void)HostKit::RequestTransmitFrames(), std::runtime_error);
  EXPECT_EQ(HostKit::GetTransmitStats().callbacks, 1) << "the callback is over";
  // An unregistration that waited for the callback would never return: it is given a minute, on a thread
  // of its own that is left behind when it does not.
  std::promise<std::int32_t> unregistered;
  // Taken before the promise is moved into the thread, after which `unregistered` has no state
  // left to ask.
  std::future<std::int32_t> answer = unregistered.get_future();
  // Captures the suite pointer by value and not the fixture, which may be gone before the thread
  // ends. It is mutable because set_value changes the captured promise.
  std::thread([suite = mSuite, done = std::move(unregistered)]() mutable {
    done.set_value(suite->UnregisterInvocation(&sRecord));
  }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(answer.get(), 0);
}

// The output calls back from a thread of its own; once unregistration returns, no callback runs or starts,
// and a callback may unregister its own invocation.
TEST_F(TransmitSuiteTest, NoCallbackRunsAfterUnregistrationReturns) {
  struct Watch {
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
  } watch;
  const TransmitInvocationRec record = ImporterAPI::MakeTransmitInvocation(16, 8, 1000);
  auto slowCallback = [](void* context) {
    auto* w = static_cast<Watch*>(context);
    w->inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Counted before `inside` is cleared, so once `inside` reads false the finished call is
    // already in the count.
    w->calls.fetch_add(1);
    w->inside = false;
  };
  ASSERT_EQ(mSuite->RegisterInvocation(&record, slowCallback, &watch), 0);
  std::atomic<bool> stop{false};
  // Keeps requesting frames until `stop` is set, which happens after the checks: the output is
  // still trying to call back while the test watches that it can't.
  std::thread output([&] {
    while (!stop) (void)HostKit::RequestTransmitFrames();
  });
  while (watch.calls.load() < 3) std::this_thread::yield();
  // Into the middle of the next callback, which is where an unregistration must wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(mSuite->UnregisterInvocation(&record), 0);
  EXPECT_FALSE(watch.inside.load());
  const int callsAtReturn = watch.calls.load();
  // Four times the 5 ms a callback takes, so one started late would have finished and raised the
  // count.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(watch.calls.load(), callsAtReturn);
  stop = true;
  // Joined before `stop` and `watch`, which the thread and its callbacks use, go out of scope.
  output.join();

  // The callback is a plain function pointer, so the lambda below can't capture; it reaches the
  // record and the suite through statics.
  static const TransmitInvocationRec* sOwn = nullptr;
  static const ImporterAPI::TransmitInvocationSuite1* sSuite = nullptr;
  sOwn = &record;
  sSuite = mSuite;
  // The same record can be registered again once it has been unregistered. Here the callback
  // unregisters itself: if that waited for the running callback as the call above does, it would
  // wait for itself and never return.
  ASSERT_EQ(mSuite->RegisterInvocation(
                &record, [](void*) { EXPECT_EQ(sSuite->UnregisterInvocation(sOwn), 0); }, nullptr),
            0);
  // The callback counts as run even though its invocation is gone by the time it returns.
  EXPECT_EQ(HostKit::RequestTransmitFrames(), 1);
  EXPECT_EQ(HostKit::GetTransmitStats().registered, 0);
}

}  // namespace
