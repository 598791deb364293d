#include "Clipworks/IdentifiedDecodeQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <BXTFoundation/ProcessLifetime.h>

namespace CW {
namespace {

using zilcore::utility::Guid;

// Process-wide activity, for hosts that wait for what requests produce.
struct Activity {
  std::atomic<std::int64_t> live{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t count = 0;

  // The count changes under the mutex that WaitForDecodeActivity checks it with; otherwise a
  // change between its check and its sleep would be missed.
  void Bump() {
    {
      std::lock_guard lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
};

Activity& TheActivity() {
  static Activity& sActivity = BXT::ProcessLifetime<Activity>();  // outlives every queue
  return sActivity;
}

constexpr std::int32_t kFailed = -1;

// Requests under way when the caller leaves it to the queue: a quarter of the executor's threads, at least 2
// and at most all of them. Each request under way holds its input (a frame file's bytes) until its CPU phase
// ends, and a decoder's CPU phase spreads over the machine on threads of its own: past a few decodes at once
// more of them finish no sooner, and only hold more memory, which on a clip's first pass is new memory.
// Two keep one request's input going while another's CPU phase runs.
std::int32_t DefaultUnderWay(std::int32_t threads) {
  return std::min(threads, std::max<std::int32_t>(2, (threads + 3) / 4));
}

class Queue final : public IdentifiedDecodeQueue {
 public:
  Queue(zilcore::threads::AsyncThreadedExecutorPtr executor, std::int32_t maxUnderWay, std::int32_t completedMemory,
        bool lastInFirstOut)
      : mExecutor(std::move(executor)), mLastInFirstOut(lastInFirstOut) {
    const std::int32_t threads = std::max<std::int32_t>(1, mExecutor->GetThreadCount());
    mMaxUnderWay = maxUnderWay >= 1 ? maxUnderWay : DefaultUnderWay(threads);
    // Left to the queue, the memory of completed requests still counts in the executor's threads.
    const std::int32_t memoryUnit = maxUnderWay >= 1 ? maxUnderWay : threads;
    mCompletedMemory = completedMemory >= 0 ? static_cast<std::size_t>(completedMemory)
                                            : static_cast<std::size_t>(-std::int64_t{completedMemory}) *
                                                  static_cast<std::size_t>(memoryUnit);
  }

  // Tasks on the executor and completions hold a plain pointer to this queue, so it has to outlast
  // them.
  ~Queue() override {
    CancelAllQueued();
    WaitUntilIdle();
  }

  std::int32_t Submit(const IdentifiedDecodeRequestPtr& request) override {
    if (!request) return kFailed;
    Guid identifier;
    try {
      identifier = request->GetIdentifier();
    } catch (...) {
      return kFailed;
    }
    std::shared_ptr<IdentifiedDecodeRequest> twin;
    std::int32_t twinResult = 0;
    {
      std::lock_guard lock(mMutex);
      // Lookup and queueing share one lock, so of two simultaneous requests with the same
      // identifier just one gets in.
      if (mActive.contains(identifier)) return 0;
      const auto done = mCompleted.find(identifier);
      if (done == mCompleted.end()) {
        mQueued.push_back({identifier, request});
        ++mActive[identifier];
        ++mLive;
        ++TheActivity().live;
        StartMore();
        return 0;
      }
      // Taken under the lock but used after it: the request's own code may call the queue again,
      // and mMutex is not recursive.
      twin = done->second.first.lock();
      twinResult = done->second.second;
    }
    try {
      request->PreviouslyCompletedRequestWithSameIdentifier(twin, twinResult);
    } catch (...) {
      // The newcomer is dropped either way.
    }
    return 0;
  }

  std::int32_t CancelIdentifier(const Guid& identifier) override {
    return CancelQueued([&](const Guid& id) { return id == identifier; });
  }

  std::int32_t GetLiveCount() override {
    std::lock_guard lock(mMutex);
    return mLive;
  }

  std::int32_t CancelAllQueued() override {
    return CancelQueued([](const Guid&) { return true; });
  }

  std::int32_t WaitUntilIdle() override {
    std::unique_lock lock(mMutex);
    mIdle.wait(lock, [this] { return IsIdle(); });
    return 0;
  }

 private:
  struct Queued {
    Guid identifier;
    IdentifiedDecodeRequestPtr request;
  };

  // One started request between its phases. The input's answer and its completion may arrive in either
  // order and on different threads; whichever comes second decides what follows.
  struct Run {
    Guid identifier;
    IdentifiedDecodeRequestPtr request;
    std::mutex mutex;
    bool answered = false;
    std::int32_t answer = 0;
    bool completed = false;
    std::int32_t status = 0;
  };
  using RunPtr = std::shared_ptr<Run>;
  enum class Next { kWait, kCPU, kFail };

  // Called with mMutex held.
  void StartMore() {
    // Posting happens with mMutex held, and StartIO takes that mutex through CompletionToken, so
    // the executor must not run a task inside Post.
    while (mUnderWay < mMaxUnderWay && !mQueued.empty()) {
      Queued next;
      if (mLastInFirstOut) {
        next = std::move(mQueued.back());
        mQueued.pop_back();
      } else {
        next = std::move(mQueued.front());
        mQueued.pop_front();
      }
      auto run = std::make_shared<Run>();
      run->identifier = next.identifier;
      run->request = std::move(next.request);
      ++mUnderWay;
      mExecutor->Post([this, run] { StartIO(run); });
    }
  }

  // Lives as long as any copy of a completion handed to a request: the request's read may still hold it (and
  // the request) after the call, and the queue is idle only once it let go.
  class CompletionToken {
   public:
    // Shared by the copies of one completion, so mCompletionsHeld rises by one per started
    // request, however often the function is copied. Both ends lock mMutex, so the last copy must
    // not be let go with it held.
    explicit CompletionToken(Queue& queue) : mQueue(queue) {
      std::lock_guard lock(mQueue.mMutex);
      ++mQueue.mCompletionsHeld;
    }
    ~CompletionToken() {
      std::lock_guard lock(mQueue.mMutex);
      // Notified with the lock still held, so a waiting destructor cannot go on and destroy mIdle
      // during the call.
      if (--mQueue.mCompletionsHeld == 0 && mQueue.mLive == 0) mQueue.mIdle.notify_all();
    }
    CompletionToken(const CompletionToken&) = delete;
    CompletionToken& operator=(const CompletionToken&) = delete;

   private:
    Queue& mQueue;
  };

  bool IsIdle() const { return mLive == 0 && mCompletionsHeld == 0; }

  void StartIO(const RunPtr& run) {
    std::int32_t answer;
    try {
      auto token = std::make_shared<CompletionToken>(*this);
      answer = run->request->InitiateIO([this, run, token](std::int32_t status) { OnIOComplete(run, status); });
    } catch (...) {
      answer = kFailed;
    }
    Next next;
    {
      std::lock_guard lock(run->mutex);
      run->answered = true;
      run->answer = answer;
      if (answer == 0) {
        next = !run->completed ? Next::kWait : run->status >= 0 ? Next::kCPU : Next::kFail;
      } else {
        next = answer == kResultNoReadNeeded ? Next::kCPU : Next::kFail;
      }
    }
    Continue(run, next);
  }

  void OnIOComplete(const RunPtr& run, std::int32_t status) {
    Next next;
    {
      std::lock_guard lock(run->mutex);
      if (run->completed) return;  // only the first completion counts
      run->completed = true;
      run->status = status;
      // Before the answer, the answer decides; after any answer but 0, the completion means nothing.
      if (!run->answered || run->answer != 0) return;
      next = status >= 0 ? Next::kCPU : Next::kFail;
    }
    Continue(run, next);
  }

  void Continue(const RunPtr& run, Next next) {
    if (next == Next::kCPU) {
      // Posted, not called, since a completion may arrive on any thread and the CPU work belongs
      // on the executor's.
      mExecutor->Post([this, run] { ProcessCPU(run); });
    } else if (next == Next::kFail) {
      Finish(run, false, kFailed);
    }
  }

  void ProcessCPU(const RunPtr& run) {
    std::int32_t result;
    try {
      result = run->request->DoCPUProcessing();
    } catch (...) {
      result = kFailed;
    }
    Finish(run, result >= 0, result);
  }

  void Finish(const RunPtr& run, bool succeeded, std::int32_t result) {
    // The request goes first (outside the lock: its destructor is the plug-in's), so that a wait for the
    // idle queue returns only once nothing of it is left.
    std::weak_ptr<IdentifiedDecodeRequest> finished;
    {
      IdentifiedDecodeRequestPtr request;
      {
        std::lock_guard lock(run->mutex);
        request = std::move(run->request);
      }
      finished = request;
    }
    {
      std::lock_guard lock(mMutex);
      // Leaving mActive and entering mCompleted under one lock gives Submit no moment in which a
      // remembered identifier is in neither.
      Forget(run->identifier);
      --mUnderWay;
      // Failures are not remembered, so the same identifier can be submitted again and run.
      if (succeeded) Remember(run->identifier, std::move(finished), result);
      StartMore();
      if (IsIdle()) mIdle.notify_all();
    }
    TheActivity().Bump();
  }

  // Called with mMutex held: one queued or started request of `identifier` is over.
  void Forget(const Guid& identifier) {
    if (auto it = mActive.find(identifier); it != mActive.end() && --it->second == 0) mActive.erase(it);
    --mLive;
    --TheActivity().live;
  }

  void Remember(const Guid& identifier, std::weak_ptr<IdentifiedDecodeRequest> request, std::int32_t result) {
    if (mCompletedMemory == 0) return;
    // The order grows only with a new map entry, so both keep the same identifiers; with a memory
    // of 2, a third pushes out the first. Lookups do not renew an entry's age.
    if (mCompleted.emplace(identifier, std::make_pair(std::move(request), result)).second) {
      mCompletedOrder.push_back(identifier);
    }
    while (mCompletedOrder.size() > mCompletedMemory) {
      mCompleted.erase(mCompletedOrder.front());
      mCompletedOrder.pop_front();
    }
  }

  template <typename Matches>
  std::int32_t CancelQueued(const Matches& matches) {
    std::vector<IdentifiedDecodeRequestPtr> dropped;
    {
      std::lock_guard lock(mMutex);
      for (auto it = mQueued.begin(); it != mQueued.end();) {
        if (!matches(it->identifier)) {
          ++it;
          continue;
        }
        dropped.push_back(std::move(it->request));
        // mUnderWay stays as it is: these requests have not started and hold no place.
        Forget(it->identifier);
        it = mQueued.erase(it);
      }
    }
    for (const auto& request : dropped) {
      try {
        (void)request->Cancel();
      } catch (...) {
        // Dropped either way.
      }
    }
    const auto count = static_cast<std::int32_t>(dropped.size());
    dropped.clear();
    if (count > 0) {
      {
        std::lock_guard lock(mMutex);
        // Forget lowers mLive without waking anyone, so waiters must be told here when the last
        // live requests were dropped.
        if (IsIdle()) mIdle.notify_all();
      }
      TheActivity().Bump();
    }
    return count;
  }

  zilcore::threads::AsyncThreadedExecutorPtr mExecutor;
  std::int32_t mMaxUnderWay = 1;
  std::size_t mCompletedMemory = 0;
  bool mLastInFirstOut;

  std::mutex mMutex;
  std::condition_variable mIdle;
  std::deque<Queued> mQueued;
  std::unordered_map<Guid, std::int32_t> mActive;  // queued or under way, by identifier
  // Weak, so remembering an identifier does not keep its request alive; the number is the CPU
  // phase's result.
  std::unordered_map<Guid, std::pair<std::weak_ptr<IdentifiedDecodeRequest>, std::int32_t>> mCompleted;
  std::deque<Guid> mCompletedOrder;
  std::int32_t mUnderWay = 0;
  std::int32_t mLive = 0;
  std::int32_t mCompletionsHeld = 0;
};

}  // namespace

IdentifiedDecodeQueuePtr CreateIdentifiedDecodeQueue(const zilcore::threads::AsyncThreadedExecutorPtr& executor,
                                                     std::int32_t maxUnderWay, std::int32_t completedMemory,
                                                     bool lastInFirstOut) {
  if (!executor) return nullptr;
  return std::make_shared<Queue>(executor, maxUnderWay, completedMemory, lastInFirstOut);
}

std::int64_t LiveDecodeRequests() { return TheActivity().live.load(); }

std::uint64_t DecodeActivityCount() {
  Activity& activity = TheActivity();
  std::lock_guard lock(activity.mutex);
  return activity.count;
}

// Returns at once if the count has already moved on. Read DecodeActivityCount first, then check
// for the result, then wait, and an ending in between is not missed. A negative timeout counts as
// 0.
void WaitForDecodeActivity(std::uint64_t seen, std::int32_t timeoutMilliseconds) {
  Activity& activity = TheActivity();
  std::unique_lock lock(activity.mutex);
  activity.changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMilliseconds)),
                            [&] { return activity.count != seen; });
}

}  // namespace CW
