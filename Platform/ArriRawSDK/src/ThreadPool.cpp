#include "ThreadPool.h"

#include <algorithm>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ArriRaw::detail {
namespace {

// Runs that can take helpers at the same time; a run that finds every offer taken develops alone.
constexpr int kOffers = 64;

// An offer's state: seats still free in the high half, helpers that joined and have not finished in the low.
constexpr std::uint64_t kSeat = std::uint64_t{1} << 32;
constexpr std::uint64_t kJoinedMask = kSeat - 1;

}  // namespace

struct ThreadPool::Job {
  ChunkFunction fn;
  void* context;
  int chunkCount;
  std::atomic<int> nextChunk{0};
  std::atomic<int> nextSlot{1};
};

// One run's place in the pool. The job lives on the caller's stack: a helper reads it only while it counts as
// joined, and the caller leaves only once none does. What a helper touches after its last step on the job is
// the offer itself, which the pool keeps for good.
struct alignas(64) ThreadPool::Offer {
  std::atomic<bool> taken{false};
  std::atomic<Job*> job{nullptr};
  std::atomic<std::uint64_t> state{0};
  std::mutex mutex;
  std::condition_variable settled;  // the last helper to finish tells the caller
};

struct alignas(64) ThreadPool::Helper {
  std::atomic<bool> sleeping{false};
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;  // guarded by mutex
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

ThreadPool::ThreadPool(int helpers, const ThreadStarter& start)
    : mOffers(std::make_unique<Offer[]>(kOffers)), mHelpers(std::make_unique<Helper[]>(std::max(0, helpers))) {
  // Counted as they start: run() offers only the helpers there are, so a caller never waits for one that
  // never came. The first that cannot start ends the starting (the system has no more to give).
  for (int i = 0; i < helpers; ++i) {
    try {
      start([this, i] { helperLoop(mHelpers[static_cast<std::size_t>(i)]); });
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

bool ThreadPool::anySeatFree() const {
  const int used = mOffersUsed.load();
  for (int i = 0; i < used; ++i) {
    if (mOffers[static_cast<std::size_t>(i)].state.load() >= kSeat) return true;
  }
  return false;
}

bool ThreadPool::helpOnce() {
  const int used = mOffersUsed.load();
  for (int i = 0; i < used; ++i) {
    Offer& offer = mOffers[static_cast<std::size_t>(i)];
    std::uint64_t state = offer.state.load();
    // A seat and the join are one step: the caller cannot see its helpers done between them.
    while (state >= kSeat && !offer.state.compare_exchange_weak(state, state - kSeat + 1)) {
    }
    if (state < kSeat) continue;
    Job& job = *offer.job.load();
    work(job, job.nextSlot.fetch_add(1, std::memory_order_relaxed));
    // The job may be gone from here on.
    if (offer.state.fetch_sub(1) == 1) {
      { std::lock_guard lock(offer.mutex); }
      offer.settled.notify_one();
    }
    return true;
  }
  return false;
}

void ThreadPool::helperLoop(Helper& self) {
  for (;;) {
    while (helpOnce()) {
    }
    std::unique_lock lock(self.mutex);
    // Asleep first, then one more look: a run that offered seats after it was seen awake wakes it, one that
    // offered them before is found here.
    self.sleeping.store(true);
    if (anySeatFree()) {
      self.sleeping.store(false);
      continue;
    }
    self.wake.wait(lock, [&self] { return self.woken; });
    self.woken = false;
  }
}

ThreadPool::Offer* ThreadPool::takeOffer() {
  for (int i = 0; i < kOffers; ++i) {
    Offer& offer = mOffers[static_cast<std::size_t>(i)];
    bool expected = false;
    if (offer.taken.load(std::memory_order_relaxed) || !offer.taken.compare_exchange_strong(expected, true)) continue;
    int used = mOffersUsed.load();
    while (used <= i && !mOffersUsed.compare_exchange_weak(used, i + 1)) {
    }
    return &offer;
  }
  return nullptr;
}

void ThreadPool::wakeSleepers(int count) {
  for (int i = 0; i < mHelperCount && count > 0; ++i) {
    Helper& helper = mHelpers[static_cast<std::size_t>(i)];
    if (!helper.sleeping.load() || !helper.sleeping.exchange(false)) continue;
    {
      std::lock_guard lock(helper.mutex);
      helper.woken = true;
    }
    helper.wake.notify_one();
    --count;
  }
}

void ThreadPool::run(int chunkCount, int maxThreads, ChunkFunction fn, void* context) {
  if (chunkCount <= 0) return;
  Job job;
  job.fn = fn;
  job.context = context;
  job.chunkCount = chunkCount;
  const int helpers = std::min({maxThreads - 1, chunkCount - 1, mHelperCount});
  Offer* offer = helpers > 0 ? takeOffer() : nullptr;
  if (offer != nullptr) {
    offer->job.store(&job);
    offer->state.store(static_cast<std::uint64_t>(helpers) * kSeat);
    // Helpers awake take seats as they come by; the rest are for sleepers.
    wakeSleepers(helpers);
  }
  work(job, 0);
  if (offer != nullptr) {
    // Helpers that never came are not waited for: their seats are taken back.
    std::uint64_t state = offer->state.load();
    while (!offer->state.compare_exchange_weak(state, state & kJoinedMask)) {
    }
    if ((state & kJoinedMask) != 0) {
      std::unique_lock lock(offer->mutex);
      offer->settled.wait(lock, [offer] { return offer->state.load() == 0; });
    }
    offer->job.store(nullptr);
    offer->taken.store(false);
  }
}

}  // namespace ArriRaw::detail
