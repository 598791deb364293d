#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ArriRaw::detail {

struct ThreadPool::Job {
  ChunkFunction fn;
  void* context;
  int chunkCount;
  std::atomic<int> nextChunk{0};
  // Guarded by the pool's mutex:
  int helpersWanted = 0;
  int nextSlot = 1;
  int helpersActive = 0;
  Job* next = nullptr;
};

ThreadPool& ThreadPool::shared() {
  // Never destroyed: its threads may outlive static destruction (and, on Windows, must not be joined while
  // the loader lock is held at unload). So the library stays loaded once they run (the Linux build is
  // linked not to be unloaded): a helper woken after the last plug-in went must still find its code.
  static ThreadPool* pool = [] {
#if defined(_WIN32)
    HMODULE self = nullptr;
    (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&ThreadPool::shared), &self);
#endif
    return new ThreadPool(std::max(1, static_cast<int>(std::thread::hardware_concurrency())) - 1,
                          [](std::function<void()> body) { std::thread(std::move(body)).detach(); });
  }();
  return *pool;
}

ThreadPool::ThreadPool(int helpers, const ThreadStarter& start) {
  // Counted as they start: run() asks only the helpers there are, so a caller never waits for one that
  // never came. The first that cannot start ends the starting (the system has no more to give).
  for (int i = 0; i < helpers; ++i) {
    try {
      start([this] { workerLoop(); });
    } catch (const std::system_error&) {
      break;
    }
    ++mHelperCount;
  }
}

void ThreadPool::work(Job& job, int slot) {
  for (int chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed); chunk < job.chunkCount;
       chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed)) {
    job.fn(job.context, chunk, slot);
  }
}

void ThreadPool::workerLoop() {
  std::unique_lock lock(mMutex);
  for (;;) {
    mWorkAvailable.wait(lock, [this] { return mJobs != nullptr; });
    Job& job = *mJobs;
    const int slot = job.nextSlot++;
    if (--job.helpersWanted == 0) mJobs = job.next;
    ++job.helpersActive;
    lock.unlock();
    work(job, slot);
    lock.lock();
    // Notified under the lock: the job lives on the caller's stack and may go as soon as it sees zero.
    if (--job.helpersActive == 0) mHelperDone.notify_all();
  }
}

void ThreadPool::run(int chunkCount, int maxThreads, ChunkFunction fn, void* context) {
  if (chunkCount <= 0) return;
  Job job;
  job.fn = fn;
  job.context = context;
  job.chunkCount = chunkCount;
  const int helpers = std::min({maxThreads - 1, chunkCount - 1, mHelperCount});
  if (helpers > 0) {
    std::lock_guard lock(mMutex);
    job.helpersWanted = helpers;
    Job** tail = &mJobs;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = &job;
    if (helpers == 1) {
      mWorkAvailable.notify_one();
    } else {
      mWorkAvailable.notify_all();
    }
  }
  work(job, 0);
  if (helpers > 0) {
    std::unique_lock lock(mMutex);
    if (job.helpersWanted > 0) {
      // Helpers that never came are not waited for.
      for (Job** p = &mJobs; *p != nullptr; p = &(*p)->next) {
        if (*p == &job) {
          *p = job.next;
          break;
        }
      }
      job.helpersWanted = 0;
    }
    mHelperDone.wait(lock, [&job] { return job.helpersActive == 0; });
  }
}

}  // namespace ArriRaw::detail
