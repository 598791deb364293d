#include "Clipworks/IdentifiedDecodeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace CW;
using zilcore::utility::Guid;

namespace {

Guid Id(std::uint8_t n) {
  Guid::Bytes bytes{};
  bytes[0] = n;
  return Guid(bytes);
}

// A gate that requests wait at until the test opens it.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mMutex);
      mOpen = true;
    }
    mChanged.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mOpen; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mOpen = false;
};

enum class Input {
  kNoReadNeeded,  // answers 0x20130001
  kFails,         // answers −7
  kThrows,
  kCompletesLater,  // answers 0; the completion comes from another thread (after the gate, if any)
  kCompletesFirst,  // calls the completion (twice) before answering 0
  kFailsButCompletes,
};

struct Counts {
  std::atomic<int> started{0}, processed{0}, cancelled{0}, toldOfTwin{0}, alive{0};
};

class FakeRequest final : public IdentifiedDecodeRequest {
 public:
  FakeRequest(Counts& counts, Guid id, Input input, std::int32_t status = 0, std::int32_t cpuResult = 0,
              Gate* gate = nullptr)
      : mCounts(counts), mId(id), mInput(input), mStatus(status), mCpuResult(cpuResult), mGate(gate) {
    ++mCounts.alive;
  }
  ~FakeRequest() override { --mCounts.alive; }

  std::int32_t InitiateIO(IOCompletion completion) override {
    ++mCounts.started;
    switch (mInput) {
      case Input::kNoReadNeeded: return kResultNoReadNeeded;
      case Input::kFails: return -7;
      case Input::kThrows: throw std::runtime_error("no input");
      case Input::kCompletesFirst:
        completion(mStatus);
        completion(mStatus);
        return 0;
      case Input::kFailsButCompletes: completion(0); return -7;
      case Input::kCompletesLater: {
        // The read's thread holds the request and its completion, as a real read does, and lets go of the
        // request before the completion.
        auto held =
            std::make_shared<std::pair<std::shared_ptr<DecodeRequest>, IOCompletion>>(shared_from_this(), completion);
        std::thread([held, gate = mGate, status = mStatus] {
          if (gate != nullptr) gate->Pass();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          IOCompletion call = std::move(held->second);
          std::shared_ptr<DecodeRequest> self = std::move(held->first);
          call(status);
          call(status);  // a second call means nothing
          self.reset();
        }).detach();
        return 0;
      }
    }
    return -1;
  }
  std::int32_t DoCPUProcessing() override {
    ++mCounts.processed;
    return mCpuResult;
  }
  std::int32_t Cancel() override {
    ++mCounts.cancelled;
    return 0;
  }
  Guid GetIdentifier() override { return mId; }
  void PreviouslyCompletedRequestWithSameIdentifier(const IdentifiedDecodeRequestPtr&, std::int32_t) override {
    ++mCounts.toldOfTwin;
  }

 private:
  Counts& mCounts;
  Guid mId;
  Input mInput;
  std::int32_t mStatus;
  std::int32_t mCpuResult;
  Gate* mGate;
};

IdentifiedDecodeRequestPtr Make(Counts& counts, Guid id, Input input, std::int32_t status = 0,
                                std::int32_t cpuResult = 0, Gate* gate = nullptr) {
  return std::make_shared<FakeRequest>(counts, id, input, status, cpuResult, gate);
}

IdentifiedDecodeQueuePtr MakeQueue(std::int32_t maxUnderWay) {
  return CreateIdentifiedDecodeQueue(zilcore::threads::CreateSubExecutor(zilcore::threads::GetCPUBoundExecutor(), -1),
                                     maxUnderWay, -2, false);
}

}  // namespace

// What the queue does after each kind of input answer: whether the CPU phase runs, and whether the request
// counts as done for a later twin.
TEST(DecodeQueue, PhasesFollowTheInputAnswer) {
  struct Case {
    const char* name;
    Input input;
    std::int32_t status;
    std::int32_t cpuResult;
    int processed;
    bool remembered;
  };
  const Case cases[] = {
      {"no read needed", Input::kNoReadNeeded, 0, 0, 1, true},
      {"input fails", Input::kFails, 0, 0, 0, false},
      {"input throws", Input::kThrows, 0, 0, 0, false},
      {"read succeeds", Input::kCompletesLater, 0, 0, 1, true},
      {"read fails", Input::kCompletesLater, -3, 0, 0, false},
      {"completion before the answer", Input::kCompletesFirst, 5, 0, 1, true},
      {"failed answer, completion called", Input::kFailsButCompletes, 0, 0, 0, false},
      {"CPU phase fails", Input::kNoReadNeeded, 0, -2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counts counts;
    {
      IdentifiedDecodeQueuePtr queue = MakeQueue(-1);
      ASSERT_EQ(queue->Submit(Make(counts, Id(1), c.input, c.status, c.cpuResult)), 0);
      EXPECT_EQ(queue->WaitUntilIdle(), 0);
      EXPECT_EQ(counts.processed.load(), c.processed);
      EXPECT_EQ(counts.alive.load(), 0);  // held until both phases were over, not after
      // A twin of a success is dropped (and told); after a failure it runs.
      ASSERT_EQ(queue->Submit(Make(counts, Id(1), Input::kNoReadNeeded)), 0);
      queue->WaitUntilIdle();
      EXPECT_EQ(counts.toldOfTwin.load(), c.remembered ? 1 : 0);
      EXPECT_EQ(counts.started.load(), c.remembered ? 1 : 2);
    }
    EXPECT_EQ(counts.alive.load(), 0);
  }
  EXPECT_LT(MakeQueue(1)->Submit(nullptr), 0);
}

// An identifier queued or under way is not run twice; other identifiers wait their turn.
TEST(DecodeQueue, TwinsOfQueuedAndRunningRequestsAreDropped) {
  Counts counts;
  Gate gate;
  IdentifiedDecodeQueuePtr queue = MakeQueue(1);
  ASSERT_EQ(queue->Submit(Make(counts, Id(1), Input::kCompletesLater, 0, 0, &gate)), 0);
  ASSERT_EQ(queue->Submit(Make(counts, Id(2), Input::kNoReadNeeded)), 0);
  EXPECT_EQ(queue->Submit(Make(counts, Id(1), Input::kNoReadNeeded)), 0);  // under way
  EXPECT_EQ(queue->Submit(Make(counts, Id(2), Input::kNoReadNeeded)), 0);  // queued
  EXPECT_EQ(queue->GetLiveCount(), 2);
  gate.Open();
  queue->WaitUntilIdle();
  EXPECT_EQ(counts.started.load(), 2);
  EXPECT_EQ(counts.processed.load(), 2);
  EXPECT_EQ(counts.toldOfTwin.load(), 0);
  EXPECT_EQ(counts.alive.load(), 0);
}

TEST(DecodeQueue, CancelDropsOnlyQueuedRequestsThatHaveNotStarted) {
  Counts counts;
  Gate gate;
  IdentifiedDecodeQueuePtr queue = MakeQueue(1);
  ASSERT_EQ(queue->Submit(Make(counts, Id(1), Input::kCompletesLater, 0, 0, &gate)), 0);
  ASSERT_EQ(queue->Submit(Make(counts, Id(2), Input::kNoReadNeeded)), 0);
  ASSERT_EQ(queue->Submit(Make(counts, Id(3), Input::kNoReadNeeded)), 0);
  ASSERT_EQ(queue->Submit(Make(counts, Id(4), Input::kNoReadNeeded)), 0);
  EXPECT_EQ(queue->CancelIdentifier(Id(1)), 0);  // under way: not touched
  EXPECT_EQ(queue->CancelIdentifier(Id(3)), 1);
  EXPECT_EQ(queue->CancelAllQueued(), 2);
  EXPECT_EQ(counts.cancelled.load(), 3);
  gate.Open();
  queue->WaitUntilIdle();
  EXPECT_EQ(counts.started.load(), 1);
  EXPECT_EQ(counts.processed.load(), 1);
  // A cancelled identifier was never done: it runs when asked again.
  ASSERT_EQ(queue->Submit(Make(counts, Id(3), Input::kNoReadNeeded)), 0);
  queue->WaitUntilIdle();
  EXPECT_EQ(counts.processed.load(), 2);
}

// 3 then 4, as an importer that goes away does: with reads in flight and more queued, the wait returns once
// no request is left in any phase, and none is started after.
TEST(DecodeQueue, CancelAllThenWaitLeavesNothingInFlight) {
  Counts counts;
  IdentifiedDecodeQueuePtr queue = MakeQueue(4);
  for (std::uint8_t i = 0; i < 100; ++i) {
    ASSERT_EQ(queue->Submit(Make(counts, Id(i), Input::kCompletesLater)), 0);
  }
  queue->CancelAllQueued();
  queue->WaitUntilIdle();
  const int started = counts.started.load();
  EXPECT_EQ(counts.processed.load(), started);
  EXPECT_EQ(counts.cancelled.load(), 100 - started);
  EXPECT_EQ(counts.alive.load(), 0);
  EXPECT_EQ(queue->GetLiveCount(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counts.started.load(), started);
}

TEST(DecodeQueue, DestructionDropsTheQueuedAndWaitsForTheRest) {
  Counts counts;
  {
    IdentifiedDecodeQueuePtr queue = MakeQueue(2);
    for (std::uint8_t i = 0; i < 20; ++i) ASSERT_EQ(queue->Submit(Make(counts, Id(i), Input::kCompletesLater)), 0);
  }
  EXPECT_EQ(counts.alive.load(), 0);
  EXPECT_EQ(counts.processed.load() + counts.cancelled.load(), 20);
  EXPECT_EQ(CreateIdentifiedDecodeQueue(nullptr, -1, -2, false), nullptr);
}

namespace {

// An executor of a given thread count that runs nothing until the test runs what was posted, on its own thread.
class HeldExecutor final : public zilcore::threads::AsyncThreadedExecutor {
 public:
  explicit HeldExecutor(std::int32_t threads) : mThreads(threads) {}
  void Post(Task task) override {
    std::lock_guard lock(mMutex);
    mTasks.push_back(std::move(task));
  }
  std::int32_t GetThreadCount() const override { return mThreads; }
  std::size_t Held() {
    std::lock_guard lock(mMutex);
    return mTasks.size();
  }
  // Runs what was posted, and what that posts, until nothing is left.
  void RunAll() {
    for (;;) {
      std::vector<Task> tasks;
      {
        std::lock_guard lock(mMutex);
        tasks.swap(mTasks);
      }
      if (tasks.empty()) return;
      for (Task& task : tasks) task();
    }
  }

 private:
  const std::int32_t mThreads;
  std::mutex mMutex;
  std::vector<Task> mTasks;
};

}  // namespace

// Left to itself (−1), a queue starts a quarter of its executor's threads' worth of requests, at least 2 and
// never more than the threads; a count given is kept. The rest wait their turn and all run in the end. Twice
// the threads (−2), or twice the count given, of the last completed are remembered.
TEST(DecodeQueue, RequestsUnderWayFollowTheExecutorsThreads) {
  struct Case {
    std::int32_t threads;
    std::int32_t maxUnderWay;
    std::size_t started;
    int remembered;
  };
  const Case cases[] = {{1, -1, 1, 2},   {2, -1, 2, 4},    {7, -1, 2, 14}, {9, -1, 3, 18},
                        {15, -1, 4, 30}, {64, -1, 16, 40}, {15, 6, 6, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.maxUnderWay << " asked");
    Counts counts;
    auto executor = std::make_shared<HeldExecutor>(c.threads);
    {
      IdentifiedDecodeQueuePtr queue = CreateIdentifiedDecodeQueue(executor, c.maxUnderWay, -2, false);
      for (std::uint8_t i = 0; i < 40; ++i) ASSERT_EQ(queue->Submit(Make(counts, Id(i), Input::kNoReadNeeded)), 0);
      EXPECT_EQ(executor->Held(), c.started);
      executor->RunAll();
      EXPECT_EQ(counts.processed.load(), 40);
      EXPECT_EQ(queue->GetLiveCount(), 0);
      // Asked again: the remembered are dropped, the forgotten run once more.
      for (std::uint8_t i = 0; i < 40; ++i) ASSERT_EQ(queue->Submit(Make(counts, Id(i), Input::kNoReadNeeded)), 0);
      executor->RunAll();
      EXPECT_EQ(counts.toldOfTwin.load(), c.remembered);
      EXPECT_EQ(counts.processed.load(), 80 - c.remembered);
    }
    EXPECT_EQ(counts.alive.load(), 0);
  }
}
