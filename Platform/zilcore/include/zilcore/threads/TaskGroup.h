// A caller's own tasks on an executor, and the wait for them (the shape of LLVM's ThreadPoolTaskGroup): work
// split over a shared pool by a caller that needs all of it done before it goes on.
#pragma once

#include <memory>

#include "zilcore/threads/AsyncThreadedExecutor.h"

namespace zilcore::threads {

class TaskGroup {
 public:
  using Task = AsyncThreadedExecutor::Task;

  // The tasks run on `executor`'s threads; with a null executor every task runs in Wait.
  explicit TaskGroup(AsyncThreadedExecutorPtr executor);
  // Waits as Wait does; a task's exception that no Wait rethrew is dropped.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Queues `task` and offers it to the executor. When the executor cannot take it, it runs in Wait.
  void Post(Task task);

  // Returns once every task posted so far has run. A task that no thread of the executor has started yet
  // runs here, on the calling thread, so the wait ends even when every thread of the executor is busy,
  // waiting in a group of its own, or was never started; a task must therefore never wait for another task
  // of its group that may not have started. Rethrows the first exception a task threw since the last Wait.
  void Wait();

 private:
  struct State;
  AsyncThreadedExecutorPtr mExecutor;
  std::shared_ptr<State> mState;
};

}  // namespace zilcore::threads
