// Executors: places to post work that runs later on other threads. The process has one pool for CPU-bound
// work, a thread per core; sub-executors run their tasks on a parent's threads with a cap of their own, so
// that one kind of work cannot take the whole pool.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/function.hpp>

namespace zilcore::threads {

class AsyncThreadedExecutor : public std::enable_shared_from_this<AsyncThreadedExecutor> {
 public:
  using Task = boost::function<void()>;

  virtual ~AsyncThreadedExecutor() = default;

  // Runs `task` once, later, on one of the executor's threads; never inside Post. A posted task keeps the
  // executor alive until it has run. A task's exception ends that task only.
  virtual void Post(Task task) = 0;

  // How many of the executor's tasks may run at the same time.
  virtual std::int32_t GetThreadCount() const = 0;
};

using AsyncThreadedExecutorPtr = std::shared_ptr<AsyncThreadedExecutor>;
using AsyncThreadedExecutorWeakPtr = std::weak_ptr<AsyncThreadedExecutor>;

// The process's pool for CPU-bound work: one thread per core (at least one), made on first use and shared by
// the host and every plug-in. Posting is cheap (no allocation beyond the task's own, no wake-up when every
// thread is busy), so that work may be split into small tasks.
AsyncThreadedExecutorPtr GetCPUBoundExecutor();

// The process's pool for work that waits more than it computes: file I/O, or a stage that waits for frames
// made elsewhere (on the CPU-bound pool, say). As many threads as the CPU-bound pool, made on first use, so
// that a task waiting here never holds a thread that the work it waits for needs.
AsyncThreadedExecutorPtr GetIOBoundExecutor();

// An executor whose tasks run on `parent`'s threads, at most `maxConcurrent` of them at once (−1, or any
// value below 1: as many as the parent has threads, and never more than that). With 1 the tasks run one
// after the other in the order they were posted; with more they start in that order. The sub-executor keeps
// its parent alive. Null for a null parent.
AsyncThreadedExecutorPtr CreateSubExecutor(const AsyncThreadedExecutorPtr& parent, std::int32_t maxConcurrent);

}  // namespace zilcore::threads
