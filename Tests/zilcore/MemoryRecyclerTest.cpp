#include "zilcore/utility/MemoryRecycler.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

using zilcore::utility::MemoryRecycler;

TEST(MemoryRecycler, GivesAnEqualSizeBlockBackOutAndKeepsSizesApart) {
  MemoryRecycler recycler(1 << 20);
  void* a = recycler.AllocateBlock(4000, 4000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % MemoryRecycler::kBlockAlignment, 0u);
  recycler.RecycleBlock(a, 4000);
  EXPECT_EQ(recycler.GetIdleBytes(), 4000u);

  // Asked for while the 4000-byte block lies idle, so a pool that matched sizes loosely would be
  // caught here.
  void* other = recycler.AllocateBlock(4001, 4001);
  EXPECT_NE(other, a) << "a block of another size must not be handed out";
  void* again = recycler.AllocateBlock(4000, 4000);
  EXPECT_EQ(again, a);
  EXPECT_EQ(recycler.GetIdleBytes(), 0u);
  recycler.RecycleBlock(other, 4001);
  recycler.RecycleBlock(again, 4000);
}

TEST(MemoryRecycler, MinimumSizeMakesTheBlockAtLeastThatLarge) {
  MemoryRecycler recycler(1 << 20);
  // The block gets the larger of the two sizes, 4096 here. It must go back as 4096, not 10, and
  // then serves a request for 4096.
  void* block = recycler.AllocateBlock(10, 4096);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xA5, 4096);  // the sanitizer build catches a block smaller than promised
  recycler.RecycleBlock(block, 4096);
  EXPECT_EQ(recycler.AllocateBlock(4096, 4096), block);
  recycler.RecycleBlock(block, 4096);
}

// Frame-sized blocks are mappings of their own where the system has them: each is whole and writable, is handed
// back out and goes back to the system beyond the budget.
TEST(MemoryRecycler, FrameSizedBlocksAreWholeAndComeBack) {
  for (const std::size_t size : {MemoryRecycler::kMappedBlockSize, MemoryRecycler::kMappedBlockSize * 3 + 12345}) {
    SCOPED_TRACE(size);
    MemoryRecycler recycler(size);
    auto* block = static_cast<unsigned char*>(recycler.AllocateBlock(size, size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % MemoryRecycler::kBlockAlignment, 0u);
    std::memset(block, 0x5A, size);
    recycler.RecycleBlock(block, size);
    auto* again = static_cast<unsigned char*>(recycler.AllocateBlock(size, size));
    EXPECT_EQ(again, block);
    EXPECT_EQ(again[size - 1], 0x5A);
    void* beyond = recycler.AllocateBlock(size, size);  // a fresh one: the only idle block is taken
    ASSERT_NE(beyond, nullptr);
    std::memset(beyond, 0, size);
    recycler.RecycleBlock(again, size);
    recycler.RecycleBlock(beyond, size);  // beyond the budget: back to the system
    EXPECT_EQ(recycler.GetIdleBytes(), size);
  }
}

#if defined(__linux__)
// A frame-sized block is mapped in whole huge pages where that adds at most a thirty-second of it, else in whole
// small pages; the mapping covers what MappedBytes says while the block is out, and all of it goes when it is
// freed.
TEST(MemoryRecycler, AFrameSizedBlockIsMappedInWholeHugePagesWhereThatAddsLittle) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::size_t size, mapped;
  };
  for (const Case c : {Case{4 * kMiB, 4 * kMiB}, Case{4 * kMiB + 100, 4 * kMiB + 4096},
                       Case{1712u * 1101 * 8, 1712u * 1101 * 8 + 2176}, Case{3424u * 2202 * 8, 58 * kMiB},
                       Case{62 * kMiB + 1, 62 * kMiB + 4096}, Case{64 * kMiB + 1, 66 * kMiB}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(MemoryRecycler::MappedBytes(c.size), c.mapped);
    MemoryRecycler recycler(0);  // keeps nothing: a block given back goes back to the system
    auto* block = static_cast<unsigned char*>(recycler.AllocateBlock(c.size, c.size));
    ASSERT_NE(block, nullptr);
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char resident = 0;
    unsigned char* last = block + c.mapped - static_cast<std::size_t>(page);
    EXPECT_EQ(mincore(last, static_cast<std::size_t>(page), &resident), 0) << "the mapping ends before its last page";
    recycler.RecycleBlock(block, c.size);
    std::vector<unsigned char> pages(c.mapped / static_cast<std::size_t>(page));
    EXPECT_EQ(mincore(block, c.mapped, pages.data()), -1) << "part of the mapping stayed";
    EXPECT_EQ(mincore(last, static_cast<std::size_t>(page), &resident), -1) << "its last page stayed";
  }
}
#endif

TEST(MemoryRecycler, KeepsNoMoreIdleBytesThanItsBudget) {
  MemoryRecycler recycler(3000);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(recycler.AllocateBlock(1000, 1000));
  for (void* block : blocks) recycler.RecycleBlock(block, 1000);
  // Three blocks fill the 3000 bytes exactly; the fourth would make 4000 and is not kept.
  EXPECT_EQ(recycler.GetIdleBytes(), 3000u);

  void* big = recycler.AllocateBlock(3001, 3001);
  recycler.RecycleBlock(big, 3001);
  EXPECT_EQ(recycler.GetIdleBytes(), 3000u) << "a block beyond the budget is freed, not kept";

  recycler.Purge();
  EXPECT_EQ(recycler.GetIdleBytes(), 0u);
}

TEST(MemoryRecycler, ALowerBudgetFreesTheIdleBlocksBeyondIt) {
  MemoryRecycler recycler(4000);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(recycler.AllocateBlock(1000, 1000));
  for (void* block : blocks) recycler.RecycleBlock(block, 1000);
  recycler.SetByteBudget(2500);
  EXPECT_EQ(recycler.GetIdleBytes(), 2000u);
  recycler.SetByteBudget(5000);
  void* block = recycler.AllocateBlock(3000, 3000);
  recycler.RecycleBlock(block, 3000);
  EXPECT_EQ(recycler.GetIdleBytes(), 5000u) << "a higher budget keeps more";
}

TEST(MemoryRecycler, RefusesEmptyAndImpossibleSizes) {
  MemoryRecycler recycler(1 << 20);
  EXPECT_EQ(recycler.AllocateBlock(0, 0), nullptr);
  // The limit holds for either argument: here the size is one past it, in the next call the
  // minimum is.
  EXPECT_EQ(recycler.AllocateBlock(MemoryRecycler::kMaxBlockSize + 1, 0), nullptr);
  EXPECT_EQ(recycler.AllocateBlock(1, SIZE_MAX), nullptr);
  // Null is ignored, and the 100 bytes named with it must not enter the idle count.
  recycler.RecycleBlock(nullptr, 100);
  EXPECT_EQ(recycler.GetIdleBytes(), 0u);
}

TEST(MemoryRecycler, ProcessWideRecyclerServesTheStaticCalls) {
  EXPECT_EQ(&MemoryRecycler::Get(), &MemoryRecycler::Get());
  void* block = MemoryRecycler::Allocate(12345, 12345);
  ASSERT_NE(block, nullptr);
  MemoryRecycler::Recycle(block, 12345);
  // Relies on nothing else in the process asking for 12345 bytes in between.
  EXPECT_EQ(MemoryRecycler::Allocate(12345, 12345), block);
  MemoryRecycler::Recycle(block, 12345);
}

// Each thread stamps its blocks and checks the stamp before giving them back: a block handed to two holders at
// once, or a size mix-up, shows as a broken stamp (and as a race under the thread sanitizer).
TEST(MemoryRecycler, ManyThreadsShareOnePoolWithoutHandingABlockOutTwice) {
  // Eight blocks of each of the five sizes would come to 120 KiB, so the threads can push the pool
  // against this budget.
  constexpr std::size_t kBudget = 64 * 1024;
  MemoryRecycler recycler(kBudget);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  // One slot per thread, read after the join, so plain ints do.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Sizes run from 1 to 5 KiB, shifted by thread: in round 0 threads 0 and 5 both ask for
        // 1024 bytes, so threads compete for the same blocks.
        const std::size_t size = 1024 * (1 + (round + t) % 5);
        auto* held = static_cast<unsigned char*>(recycler.AllocateBlock(size, size));
        if (held == nullptr) {
          ++failures[t];
          continue;
        }
        std::memset(held, t + 1, size);
        for (std::size_t i = 0; i < size; i += 97)
          if (held[i] != t + 1) ++failures[t];
        // The stride of 97 can miss the end: for 1024 bytes it stops at index 970, while the last
        // byte is 1023.
        if (held[size - 1] != t + 1) ++failures[t];
        recycler.RecycleBlock(held, size);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_LE(recycler.GetIdleBytes(), kBudget);
}

// A recycler that prepares ahead has the next frame-sized block made once the last idle one of its size is
// handed out, within its budget, and only then; one without room, or without the wish, makes none.
TEST(MemoryRecycler, PreparesTheNextFrameSizedBlockWithinItsBudget) {
  constexpr std::size_t kSize = MemoryRecycler::kMappedBlockSize;
  struct Case {
    const char* what;
    std::size_t budget, size;
    bool prepareAhead;
    std::size_t idleAfterFirst;
  };
  for (const Case& c : {Case{"room for one", kSize, kSize, true, kSize}, Case{"no room", kSize - 1, kSize, true, 0},
                        Case{"no wish", kSize, kSize, false, 0}, Case{"a small block", 1 << 20, 4000, true, 0}}) {
    SCOPED_TRACE(c.what);
    MemoryRecycler recycler(c.budget, c.prepareAhead);
    void* first = recycler.AllocateBlock(c.size, c.size);
    ASSERT_NE(first, nullptr);
    recycler.WaitForPreparations();
    EXPECT_EQ(recycler.GetIdleBytes(), c.idleAfterFirst);
    void* second = recycler.AllocateBlock(c.size, c.size);
    ASSERT_NE(second, nullptr);
    recycler.WaitForPreparations();
    EXPECT_EQ(recycler.GetIdleBytes(), c.idleAfterFirst) << "the prepared block taken, the next one made";
    recycler.RecycleBlock(first, c.size);
    recycler.RecycleBlock(second, c.size);
    EXPECT_LE(recycler.GetIdleBytes(), c.budget);
    recycler.Purge();
    EXPECT_EQ(recycler.GetIdleBytes(), 0u);
  }
}
