#include "ExportPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

#include <zilcore/threads/AsyncThreadedExecutor.h>
#include <zilcore/threads/TaskGroup.h>

namespace osprane {
namespace {

class Pipeline {
 public:
  Pipeline(std::uint32_t first, std::uint32_t last, unsigned jobs, const MakePicture& make, const CommitPicture& commit)
      : mNext(first), mNextCommit(first), mLast(last), mWindow(2 * std::uint64_t{jobs}), mMake(make), mCommit(commit) {}

  // One thread's share: take the next frame, make it, and commit whatever is ready in order.
  void Work() {
    std::unique_lock lock(mMutex);
    for (;;) {
      mRoom.wait(lock, [&] { return Finished() || mNext - mNextCommit < mWindow; });
      if (Finished()) return;
      const std::uint64_t frame = mNext++;
      lock.unlock();
      WrittenPicture picture;
      std::exception_ptr failure;
      try {
        picture = mMake(static_cast<std::uint32_t>(frame));
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        Fail(frame, failure);
      } else {
        mReady.emplace(frame, std::move(picture));
        CommitReady(lock);
      }
    }
  }

  // After every thread has returned.
  bool Result() {
    mReady.clear();
    if (mFailure) std::rethrow_exception(mFailure);
    return !mStopped;
  }

 private:
  bool Finished() const { return mStopped || mFailure != nullptr || mNext > mLast; }

  // A failure at `frame` ends the claims; the frames before it still get their turn to commit.
  void Fail(std::uint64_t frame, std::exception_ptr failure) {
    if (!mFailure || frame < mFailedFrame) {
      mFailure = std::move(failure);
      mFailedFrame = frame;
    }
    mRoom.notify_all();
  }

  // Commits the run of ready pictures that starts at the next frame to commit, on this thread alone.
  void CommitReady(std::unique_lock<std::mutex>& lock) {
    if (mCommitting) return;  // the committing thread picks this picture up too
    mCommitting = true;
    for (;;) {
      const auto ready = mReady.find(mNextCommit);
      if (ready == mReady.end() || mStopped || (mFailure && mNextCommit >= mFailedFrame)) break;
      WrittenPicture picture = std::move(ready->second);
      mReady.erase(ready);
      const std::uint64_t frame = mNextCommit;
      lock.unlock();
      bool goOn = false;
      std::exception_ptr failure;
      try {
        goOn = mCommit(static_cast<std::uint32_t>(frame), picture);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        Fail(frame, failure);
        break;
      }
      ++mNextCommit;
      if (!goOn) mStopped = true;
      mRoom.notify_all();
    }
    mCommitting = false;
  }

  std::mutex mMutex;
  std::condition_variable mRoom;
  std::uint64_t mNext, mNextCommit;
  const std::uint64_t mLast, mWindow;
  const MakePicture& mMake;
  const CommitPicture& mCommit;
  std::map<std::uint64_t, WrittenPicture> mReady;
  bool mCommitting = false;
  bool mStopped = false;
  std::exception_ptr mFailure;
  std::uint64_t mFailedFrame = 0;
};

}  // namespace

bool RunExportPipeline(std::uint32_t first, std::uint32_t last, unsigned jobs, const MakePicture& make,
                       const CommitPicture& commit) {
  if (last < first) return true;
  jobs = std::clamp(jobs, 1u, last - first + 1);
  Pipeline pipeline(first, last, jobs, make, commit);
  // The helpers wait for their frames' turn (and, on the asynchronous road, for decodes on the CPU-bound
  // pool), so they are tasks on the pool for work that waits. With fewer threads than asked, the ones there
  // are share the frames.
  const zilcore::threads::AsyncThreadedExecutorPtr pool = zilcore::threads::GetIOBoundExecutor();
  const unsigned threads = pool ? static_cast<unsigned>(std::max(1, pool->GetThreadCount())) : 0;
  zilcore::threads::TaskGroup helpers(pool);
  for (unsigned i = 1; i < std::min(jobs, threads + 1); ++i) helpers.Post([&pipeline] { pipeline.Work(); });
  pipeline.Work();
  // A helper that had not started runs here and finds every frame taken.
  helpers.Wait();
  return pipeline.Result();
}

}  // namespace osprane
