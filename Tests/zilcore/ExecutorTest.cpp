/*
 * Exercises the process-wide CPU pool and the sub-executors layered on top of it, through posted
 * tasks. Posting returns before a task has run, so the tests that post count tasks down on a Latch
 * and wait for it before they read what the tasks left behind. Tasks capture locals of the test by
 * reference, which makes that wait part of their lifetime rule too. The sub-executor tests borrow
 * the shared pool's threads and check the cap, the order and the lifetime that the sub-executor
 * adds.
 */
#include "zilcore/threads/AsyncThreadedExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

}  // namespace

TEST(Executor, CpuBoundPoolIsOnePerProcessWithAThreadPerCore) {
  const AsyncThreadedExecutorPtr pool = GetCPUBoundExecutor();
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool, GetCPUBoundExecutor());
  // hardware_concurrency may return 0 when the number is unknown; one thread is expected then.
  EXPECT_EQ(pool->GetThreadCount(), static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency())));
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
