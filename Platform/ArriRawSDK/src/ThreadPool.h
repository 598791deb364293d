// Internal: the one pool of worker threads that every decoder of the process shares. A development splits its
// frame into chunks; the calling thread works on them too, and helpers join as the pool has threads free, so
// many decoders at once share the machine instead of oversubscribing it. No allocation per run.
//
// A run offers seats to helpers; a helper takes a seat with one atomic step and no lock, and the caller wakes
// only as many sleeping helpers as it has seats, each on its own, so that a frame's helpers neither queue for
// one lock as they wake nor wake for work already taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace ArriRaw::detail {

class ThreadPool {
 public:
  // Work of one run: called with a chunk index and the participant's slot (0 for the caller, below maxThreads).
  using ChunkFunction = void (*)(void* context, int chunk, int slot);

  // Starts a thread running `body`, detached, or throws (std::thread's std::system_error) when the system
  // has none to give.
  using ThreadStarter = std::function<void(std::function<void()> body)>;

  static ThreadPool& shared();

  // A pool of up to `helpers` helpers, started with `start`: a helper that cannot start is one fewer, and a
  // pool that got none has its callers develop alone. Never destroyed (its helpers live on).
  ThreadPool(int helpers, const ThreadStarter& start);

  // Threads the pool can add to a caller's own.
  int helperCount() const { return mHelperCount; }

  // Runs fn for every chunk of [0, chunkCount) on at most maxThreads threads (the caller included); returns
  // when all are done.
  void run(int chunkCount, int maxThreads, ChunkFunction fn, void* context);

  template <typename F>
  void run(int chunkCount, int maxThreads, F& f) {
    run(
        chunkCount, maxThreads, [](void* c, int chunk, int slot) { (*static_cast<F*>(c))(chunk, slot); }, &f);
  }

 private:
  struct Job;
  struct Offer;
  struct Helper;
  void helperLoop(Helper& self);
  // Joins one run that has a seat free and works on it until its chunks are gone; false when none has one.
  bool helpOnce();
  bool anySeatFree() const;
  Offer* takeOffer();
  void wakeSleepers(int count);
  static void work(Job& job, int slot);

  std::unique_ptr<Offer[]> mOffers;
  std::unique_ptr<Helper[]> mHelpers;
  std::atomic<int> mOffersUsed{0};  // offers below this index have been taken at least once
  int mHelperCount = 0;
};

}  // namespace ArriRaw::detail
