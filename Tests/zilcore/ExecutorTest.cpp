#include "zilcore/threads/AsyncThreadedExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zilcore/threads/RowBands.h"
#include "zilcore/threads/TaskGroup.h"

using namespace zilcore::threads;

namespace {

// Counts down to zero; Wait returns once it got there.
class Latch {
 public:
  explicit Latch(int count) : mCount(count) {}
  void CountDown() {
    std::lock_guard lock(mMutex);
    // Notified with the mutex still held: the waiter needs that mutex to leave Wait, so it cannot
    // destroy a latch on its stack while the notify is under way.
    if (--mCount <= 0) mZero.notify_all();
  }
  bool Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mMutex);
    // The predicate covers a count that reached zero before the wait began as well as spurious
    // wake-ups. False means the limit passed first, so a stuck executor fails the test instead of
    // hanging it.
    return mZero.wait_for(lock, limit, [this] { return mCount <= 0; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mZero;
  int mCount;
};

// Runs `work` while every thread of the CPU-bound pool is held by a task that waits for the work to end;
// true when none of them gave up waiting, so that the work could not have used the pool.
template <typename Work>
bool WhileThePoolIsBusy(Work work) {
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  const int threads = pool->GetThreadCount();
  auto started = std::make_shared<Latch>(threads), release = std::make_shared<Latch>(1);
  auto gaveUp = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < threads; ++i) {
    pool->Post([started, release, gaveUp] {
      started->CountDown();
      if (!release->Wait()) *gaveUp = true;
    });
  }
  if (!started->Wait()) return false;
  work();
  const bool held = !*gaveUp;
  release->CountDown();
  return held;
}

}  // namespace

TEST(Executor, CpuBoundPoolIsOnePerProcessWithAThreadPerCore) {
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool, GetCPUBoundExecutor());
  // hardware_concurrency may return 0 when the number is unknown; one thread is expected then.
  EXPECT_EQ(pool->GetThreadCount(), static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency())));
}

// Every thread of the pool for waiting may wait for CPU-bound work at once, and that work still runs.
TEST(Executor, ThePoolForWorkThatWaitsIsAPoolOfItsOwn) {
  const AsyncThreadedExecutorPtr io = GetIOBoundExecutor(), cpu = GetCPUBoundExecutor();
  ASSERT_TRUE(io);
  EXPECT_EQ(io, GetIOBoundExecutor());
  EXPECT_NE(io, cpu);
  EXPECT_EQ(io->GetThreadCount(), cpu->GetThreadCount());
  const int waiters = io->GetThreadCount() + cpu->GetThreadCount();
  Latch done(waiters);
  std::atomic<int> gaveUp{0};
  for (int i = 0; i < waiters; ++i) {
    io->Post([&] {
      auto computed = std::make_shared<Latch>(1);
      cpu->Post([computed] { computed->CountDown(); });
      if (!computed->Wait()) ++gaveUp;
      done.CountDown();
    });
  }
  EXPECT_TRUE(done.Wait(std::chrono::seconds(120)));
  EXPECT_EQ(gaveUp.load(), 0);
}

TEST(Executor, TasksRunOffThePostingThreadEvenWhenOneThrows) {
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  Latch done(2);
  std::atomic<bool> ranHere{false};
  const auto poster = std::this_thread::get_id();
  // Goes first, so the two later tasks must still run for the latch to open. An int is not a
  // std::exception, so catching that type alone would not contain it.
  pool->Post([] { throw 1; });
  for (int i = 0; i < 2; ++i) {
    pool->Post([&] {
      if (std::this_thread::get_id() == poster) ranHere = true;
      done.CountDown();
    });
  }
  EXPECT_TRUE(done.Wait());
  EXPECT_FALSE(ranHere);
}

// A sub-executor never runs more of its tasks at once than its cap, and reaches the cap when the parent has
// the threads.
TEST(Executor, SubExecutorCapsHowManyTasksRunAtOnce) {
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  for (const std::int32_t cap : {1, 2, 3, -1}) {
    SCOPED_TRACE(cap);
    const AsyncThreadedExecutorPtr sub = CreateSubExecutor(pool, cap);
    // A cap below 1 means no limit beyond the parent's. On a parent of 2 threads the caps 1, 2, 3
    // and -1 give 1, 2, 2 and 2.
    const std::int32_t expected = cap < 1 ? pool->GetThreadCount() : std::min(cap, pool->GetThreadCount());
    EXPECT_EQ(sub->GetThreadCount(), expected);
    std::atomic<int> running{0}, highest{0};
    constexpr int kTasks = 40;
    Latch done(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      sub->Post([&] {
        const int now = ++running;
        int seen = highest.load();
        // A failed exchange reloads seen, so the loop ends once this task stored its number or
        // another stored one at least as high: with now 3, finding 4 stops it.
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
        // Keeps tasks overlapping; without the pause one worker could finish each task before the
        // next starts, and the cap would not be reached.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --running;
        // Comes last, because the counters are locals that may be gone once the latch opens.
        done.CountDown();
      });
    }
    ASSERT_TRUE(done.Wait());
    EXPECT_LE(highest.load(), expected);
    // The exact number is asked for small caps only; with more threads, not enough tasks may
    // happen to overlap.
    if (expected <= 3) {
      EXPECT_EQ(highest.load(), expected);
    }
  }
}

TEST(Executor, SerialSubExecutorRunsTasksInPostingOrder) {
  const AsyncThreadedExecutorPtr serial = CreateSubExecutor(GetCPUBoundExecutor(), 1);
  std::vector<int> order;  // touched by one task at a time only
  constexpr int kTasks = 500;
  Latch done(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    serial->Post([&order, &done, i] {
      order.push_back(i);
      done.CountDown();
    });
  }
  ASSERT_TRUE(done.Wait());
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(order[i], i);
}

// A posted task keeps its executor alive; once it ran and no one holds the executor, weak references find
// nothing.
TEST(Executor, PostedTaskKeepsItsExecutorAliveUntilItRan) {
  AsyncThreadedExecutorPtr sub = CreateSubExecutor(GetCPUBoundExecutor(), -1);
  const AsyncThreadedExecutorWeakPtr weak = sub;
  Latch release(1), ran(1);
  sub->Post([&] {
    release.Wait();
    ran.CountDown();
  });
  // Drops the test's own reference while the task is still held at release.
  sub.reset();
  EXPECT_FALSE(weak.expired());
  release.CountDown();
  ASSERT_TRUE(ran.Wait());
  // The task counts ran down from inside itself, so its reference may outlive that moment briefly;
  // hence polling instead of one check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(CreateSubExecutor(nullptr, 1), nullptr);
}

// Every task runs once whichever executor the group posts to, a failure does not stop the others, and the
// group serves again after a wait.
TEST(TaskGroup, WaitReturnsOnceEveryTaskRanAndRethrowsTheFirstFailure) {
  const struct {
    const char* name;
    AsyncThreadedExecutorPtr executor;
  } cases[] = {{"pool", GetCPUBoundExecutor()},
               {"serial", CreateSubExecutor(GetCPUBoundExecutor(), 1)},
               {"none", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kTasks = 100;
    std::vector<std::atomic<int>> runs(kTasks);
    TaskGroup group(c.executor);
    for (int i = 0; i < kTasks; ++i) {
      group.Post([&runs, i] {
        ++runs[i];
        if (i == 37) throw std::runtime_error("task 37");
      });
    }
    EXPECT_THROW(group.Wait(), std::runtime_error);
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    std::atomic<int> again{0};
    group.Post([&again] { ++again; });
    EXPECT_NO_THROW(group.Wait());
    EXPECT_EQ(again.load(), 1);
  }
}

// A group whose executor has no thread free (or a waiter that is itself one of the pool's threads) still
// gets its work done: the waiting thread runs what no thread started.
TEST(TaskGroup, TasksThatNoThreadStartedRunOnTheWaitingThread) {
  const auto here = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn(8);
  EXPECT_TRUE(WhileThePoolIsBusy([&] {
    TaskGroup group(GetCPUBoundExecutor());
    for (std::size_t i = 0; i < ranOn.size(); ++i) group.Post([&ranOn, i] { ranOn[i] = std::this_thread::get_id(); });
    group.Wait();
  }));
  for (const std::thread::id id : ranOn) EXPECT_EQ(id, here);
}

// Bands cover the rows once without overlap, whatever the picture's size; a small picture is one band on
// the calling thread.
TEST(RowBands, EveryRowIsConvertedOnce) {
  const struct {
    std::int32_t rows;
    std::size_t bytes;
  } cases[] = {{0, 0}, {1, 1u << 30}, {7, 1u << 30}, {1000, 0}, {1000, 64u << 20}, {4097, 256u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.bytes << " bytes");
    std::vector<std::atomic<int>> converted(static_cast<std::size_t>(c.rows));
    std::atomic<int> bands{0};
    const bool ok = ConvertInRowBands(c.rows, c.bytes, [&](std::int32_t first, std::int32_t end) {
      ++bands;
      for (std::int32_t y = first; y < end; ++y) ++converted[static_cast<std::size_t>(y)];
      return first < end;
    });
    EXPECT_TRUE(ok);
    for (std::int32_t y = 0; y < c.rows; ++y) ASSERT_EQ(converted[static_cast<std::size_t>(y)].load(), 1) << y;
    EXPECT_LE(bands.load(), std::max(1, GetCPUBoundExecutor()->GetThreadCount()));
    if (c.bytes == 0 && c.rows > 0) {
      EXPECT_EQ(bands.load(), 1);
    }
  }
}

TEST(RowBands, AFailedBandFailsTheWholeAndAThrownOneReachesTheCaller) {
  constexpr std::int32_t kRows = 2000;
  constexpr std::size_t kBytes = 256u << 20;
  EXPECT_FALSE(ConvertInRowBands(kRows, kBytes,
                                 [](std::int32_t first, std::int32_t end) { return !(first <= 1500 && 1500 < end); }));
  EXPECT_THROW(ConvertInRowBands(kRows, kBytes,
                                 [](std::int32_t first, std::int32_t end) {
                                   if (first <= 1500 && 1500 < end) throw std::runtime_error("row 1500");
                                   return true;
                                 }),
               std::runtime_error);
}

TEST(RowBands, CompletesOnTheCallersThreadWhenThePoolIsBusy) {
  const auto here = std::this_thread::get_id();
  std::atomic<int> rows{0}, elsewhere{0};
  bool ok = false;
  EXPECT_TRUE(WhileThePoolIsBusy([&] {
    ok = ConvertInRowBands(3000, 256u << 20, [&](std::int32_t first, std::int32_t end) {
      rows += end - first;
      if (std::this_thread::get_id() != here) ++elsewhere;
      return true;
    });
  }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(rows.load(), 3000);
  EXPECT_EQ(elsewhere.load(), 0);
}
