#include "zilcore/threads/TaskGroup.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace zilcore::threads {

// Shared with the executor's offers, which may run after the group is gone: they then find no task left.
struct TaskGroup::State {
  std::mutex mutex;
  std::condition_variable settled;
  std::deque<Task> queued;
  std::int32_t running = 0;
  std::exception_ptr failure;

  // Runs the oldest task that no thread has started; false when there is none. `lock` is held on entry and
  // on return, not while the task runs.
  bool RunOne(std::unique_lock<std::mutex>& lock) {
    if (queued.empty()) return false;
    Task task = std::move(queued.front());
    queued.pop_front();
    ++running;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      task();
    } catch (...) {
      thrown = std::current_exception();
    }
    task.clear();  // its captures go before the wait can end
    lock.lock();
    if (thrown && !failure) failure = std::move(thrown);
    if (--running == 0 && queued.empty()) settled.notify_all();
    return true;
  }
};

TaskGroup::TaskGroup(AsyncThreadedExecutorPtr executor)
    : mExecutor(std::move(executor)), mState(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  try {
    Wait();
  } catch (...) {
    // Nobody asked for the failure.
  }
}

void TaskGroup::Post(Task task) {
  {
    std::lock_guard lock(mState->mutex);
    mState->queued.push_back(std::move(task));
  }
  if (!mExecutor) return;
  try {
    // Each offer runs one task, whichever is oldest; an offer that comes after Wait took the task finds none.
    mExecutor->Post([state = mState] {
      std::unique_lock lock(state->mutex);
      state->RunOne(lock);
    });
  } catch (const std::exception&) {
    // The task is queued: Wait runs it.
  }
}

void TaskGroup::Wait() {
  std::unique_lock lock(mState->mutex);
  for (;;) {
    if (mState->RunOne(lock)) continue;
    if (mState->running == 0) break;
    mState->settled.wait(lock);
  }
  if (mState->failure) std::rethrow_exception(std::exchange(mState->failure, nullptr));
}

}  // namespace zilcore::threads
