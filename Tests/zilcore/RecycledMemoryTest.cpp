#include "zilcore/utility/RecycledMemory.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "zilcore/utility/MemoryRecycler.h"

using zilcore::utility::MemoryRecycler;
using zilcore::utility::RecycledMemory;

static_assert(!std::is_copy_constructible_v<RecycledMemory> && !std::is_copy_assignable_v<RecycledMemory>);
static_assert(std::is_nothrow_move_constructible_v<RecycledMemory>);

// Sizes unlikely to be used by any other test, so the process-wide pool answers predictably.
constexpr std::size_t kSize = 777777;

TEST(RecycledMemory, HoldsTheBlockAndGivesItBackOnDestruction) {
  RecycledMemory empty;
  EXPECT_EQ(empty.Get(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);

  void* first = nullptr;
  {
    RecycledMemory memory;
    first = memory.Allocate(kSize);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(memory.Get(), first);
    EXPECT_EQ(memory.GetSize(), kSize);
  }
  RecycledMemory next;
  EXPECT_EQ(next.Allocate(kSize), first) << "the destroyed holder's block went back to the recycler";
}

TEST(RecycledMemory, MoveHandsOverTheBlockOnce) {
  RecycledMemory a;
  void* block = a.Allocate(kSize + 1);
  ASSERT_NE(block, nullptr);
  RecycledMemory b(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(a.GetSize(), 0u);
  EXPECT_EQ(b.Get(), block);
  EXPECT_EQ(b.GetSize(), kSize + 1);

  RecycledMemory c;
  c.Allocate(kSize + 2);
  c = std::move(b);  // c's own block goes back; the moved one is now c's
  EXPECT_EQ(c.Get(), block);
  EXPECT_EQ(b.Get(), nullptr);
  // Under the address sanitizer a double give-back or a leak from the moves fails the run.
}

TEST(RecycledMemory, FailedOrEmptyAllocationLeavesItEmpty) {
  RecycledMemory memory;
  ASSERT_NE(memory.Allocate(kSize + 3), nullptr);
  EXPECT_EQ(memory.Allocate(MemoryRecycler::kMaxBlockSize + 1), nullptr);
  EXPECT_EQ(memory.Get(), nullptr);
  EXPECT_EQ(memory.GetSize(), 0u);
  EXPECT_EQ(memory.Allocate(0), nullptr);
  EXPECT_EQ(memory.GetSize(), 0u);
}

TEST(RecycledMemory, ReallocatingGivesTheOldBlockBack) {
  RecycledMemory memory;
  void* first = memory.Allocate(kSize + 4);
  memory.Allocate(kSize + 5);
  EXPECT_EQ(memory.GetSize(), kSize + 5);
  RecycledMemory other;
  EXPECT_EQ(other.Allocate(kSize + 4), first);
}
