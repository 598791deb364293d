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
