#include "zilcore/threads/AsyncThreadedExecutor.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <BXTFoundation/ProcessLifetime.h>

namespace zilcore::threads {
namespace {

void RunGuarded(AsyncThreadedExecutor::Task& task) {
  try {
    task();
  } catch (...) {
    // The poster's failure, not the pool's: the thread goes on with the next task.
  }
}

// A process-wide pool of a thread per core. Its threads live as long as the process: the pool is never
// destroyed, so a task still queued at exit finds no half-destroyed pool.
class ThreadPool final : public AsyncThreadedExecutor {
 public:
  ThreadPool() {
    const auto cores = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    for (std::int32_t i = 0; i < cores; ++i) {
      try {
        std::thread(&ThreadPool::WorkerLoop, this).detach();
        ++mThreads;
      } catch (const std::system_error&) {
        break;
      }
    }
    if (mThreads == 0) std::terminate();  // a process without one thread to spare cannot run the host
  }

  void Post(Task task) override {
    bool wake = false;
    {
      std::lock_guard lock(mMutex);
      mTasks.push_back(std::move(task));
      wake = mIdle > 0;
    }
    if (wake) mWork.notify_one();
  }

  std::int32_t GetThreadCount() const override { return mThreads; }

 private:
  void WorkerLoop() {
    std::unique_lock lock(mMutex);
    for (;;) {
      while (mTasks.empty()) {
        ++mIdle;
        mWork.wait(lock);
        --mIdle;
      }
      Task task = std::move(mTasks.front());
      mTasks.pop_front();
      lock.unlock();
      RunGuarded(task);
      task.clear();  // the task's captures (and what they keep alive) go before the next wait
      lock.lock();
    }
  }

  std::mutex mMutex;
  std::condition_variable mWork;
  std::deque<Task> mTasks;
  std::int32_t mIdle = 0;
  std::int32_t mThreads = 0;
};

// Tasks wait here until one of at most mLimit runners, each a task on the parent, takes them in order.
class SubExecutor final : public AsyncThreadedExecutor {
 public:
  SubExecutor(AsyncThreadedExecutorPtr parent, std::int32_t limit) : mParent(std::move(parent)), mLimit(limit) {}

  void Post(Task task) override {
    bool startRunner = false;
    {
      std::lock_guard lock(mMutex);
      mTasks.push_back(std::move(task));
      if (mRunners < mLimit) {
        ++mRunners;
        startRunner = true;
      }
    }
    if (startRunner) {
      auto self = std::static_pointer_cast<SubExecutor>(shared_from_this());
      mParent->Post([self] { self->RunQueued(); });
    }
  }

  std::int32_t GetThreadCount() const override { return mLimit; }

 private:
  // One runner: takes tasks until none is left. A runner gives its thread back to the parent after a few
  // tasks, so that a long queue here does not starve the parent's other work.
  void RunQueued() {
    constexpr int kTasksPerTurn = 16;
    for (int turn = 0; turn < kTasksPerTurn; ++turn) {
      Task task;
      {
        std::lock_guard lock(mMutex);
        if (mTasks.empty()) {
          --mRunners;
          return;
        }
        task = std::move(mTasks.front());
        mTasks.pop_front();
      }
      RunGuarded(task);
    }
    auto self = std::static_pointer_cast<SubExecutor>(shared_from_this());
    mParent->Post([self] { self->RunQueued(); });
  }

  AsyncThreadedExecutorPtr mParent;
  std::int32_t mLimit;
  std::mutex mMutex;
  std::deque<Task> mTasks;
  std::int32_t mRunners = 0;
};

}  // namespace

AsyncThreadedExecutorPtr GetCPUBoundExecutor() {
  // Held by a pointer that is never released: see ThreadPool.
  static const AsyncThreadedExecutorPtr& sPool =
      BXT::ProcessLifetime<AsyncThreadedExecutorPtr>(std::make_shared<ThreadPool>());
  return sPool;
}

AsyncThreadedExecutorPtr GetIOBoundExecutor() {
  static const AsyncThreadedExecutorPtr& sPool =
      BXT::ProcessLifetime<AsyncThreadedExecutorPtr>(std::make_shared<ThreadPool>());
  return sPool;
}

AsyncThreadedExecutorPtr CreateSubExecutor(const AsyncThreadedExecutorPtr& parent, std::int32_t maxConcurrent) {
  if (!parent) return nullptr;
  const std::int32_t parentThreads = std::max<std::int32_t>(1, parent->GetThreadCount());
  const std::int32_t limit = maxConcurrent < 1 ? parentThreads : std::min(maxConcurrent, parentThreads);
  return std::make_shared<SubExecutor>(parent, limit);
}

}  // namespace zilcore::threads
