// The shared pool of the SDK's developments when the system gives fewer threads than asked for.
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ThreadPool.h"

namespace {

using ArriRaw::detail::ThreadPool;

// A helper that cannot start is one fewer: the pool works with those it got, or none, and every chunk of a
// run is done once, on no more threads than started.
TEST(ThreadPool, WorksWithTheHelpersThatStarted) {
  for (const int started : {0, 2, 7}) {
    SCOPED_TRACE(started);
    int starts = 0;
    // Never destroyed, as the shared pool: its helpers live on. Kept where the leak checker sees it.
    static auto* sPools = new std::vector<ThreadPool*>();
    sPools->push_back(new ThreadPool(7, [&starts, started](std::function<void()> body) {
      if (starts == started) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++starts;
      std::thread(std::move(body)).detach();
    }));
    ThreadPool* pool = sPools->back();
    EXPECT_EQ(pool->helperCount(), started);
    constexpr int kChunks = 64;
    std::vector<std::atomic<int>> done(kChunks);
    std::atomic<int> highestSlot{0};
    auto body = [&](int chunk, int slot) {
      done[static_cast<std::size_t>(chunk)].fetch_add(1);
      int seen = highestSlot.load();
      while (slot > seen && !highestSlot.compare_exchange_weak(seen, slot)) {
      }
    };
    for (int round = 0; round < 20; ++round) pool->run(kChunks, 8, body);
    for (int chunk = 0; chunk < kChunks; ++chunk) EXPECT_EQ(done[static_cast<std::size_t>(chunk)].load(), 20) << chunk;
    EXPECT_LE(highestSlot.load(), started);
  }
}

}  // namespace

// Runs from many threads at once, more than the pool has places for: within each run every chunk is done
// once, no two threads work under one slot at the same time (each slot has working rows of its own), and a
// slot stays below the run's thread count.
TEST(ThreadPool, RunsAtOnceEachDoEveryChunkOnceWithSlotsOfTheirOwn) {
  // Never destroyed, as the shared pool: its helpers live on.
  static auto* sPool = new ThreadPool(6, [](std::function<void()> body) { std::thread(std::move(body)).detach(); });
  struct Case {
    int callers, maxThreads, chunks;
  };
  for (const Case c : {Case{1, 7, 200}, Case{3, 4, 50}, Case{8, 7, 30}, Case{70, 3, 5}}) {
    SCOPED_TRACE(testing::Message() << c.callers << " callers, " << c.maxThreads << " threads");
    std::atomic<int> faults{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < c.callers; ++caller) {
      callers.emplace_back([&] {
        for (int round = 0; round < 30; ++round) {
          std::vector<std::atomic<int>> done(static_cast<std::size_t>(c.chunks));
          std::vector<std::atomic<int>> inSlot(static_cast<std::size_t>(c.maxThreads));
          auto body = [&](int chunk, int slot) {
            if (slot < 0 || slot >= c.maxThreads) {
              faults.fetch_add(1);
              return;
            }
            if (inSlot[static_cast<std::size_t>(slot)].fetch_add(1) != 0) faults.fetch_add(1);
            done[static_cast<std::size_t>(chunk)].fetch_add(1);
            std::this_thread::yield();  // a chunk long enough for another thread to come by
            inSlot[static_cast<std::size_t>(slot)].fetch_sub(1);
          };
          sPool->run(c.chunks, c.maxThreads, body);
          for (const auto& count : done) {
            if (count.load() != 1) faults.fetch_add(1);
          }
        }
      });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(faults.load(), 0);
  }
}
