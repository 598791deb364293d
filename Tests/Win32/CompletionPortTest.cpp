// Completion ports used as lock-free queues: what goes in comes out once, in order, and taking never waits.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// An invalid file handle with no existing port makes a new port tied to no file, so the packets in
// it are those the tests post. The caller closes the handle.
HANDLE MakePort() { return CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0x10000); }

// Carries a plain number through the port in the pointer's place; it must never be dereferenced.
LPOVERLAPPED AsOverlapped(std::uintptr_t value) { return reinterpret_cast<LPOVERLAPPED>(value); }

struct Taken {
  BOOL mOk = FALSE;
  DWORD mError = 0;
  DWORD mBytes = 0;
  ULONG_PTR mKey = 0;
  LPOVERLAPPED mOverlapped = nullptr;
};

Taken Take(HANDLE port, DWORD milliseconds = 0) {
  Taken t;
  // Starts as non-null, so that a null afterwards was written by the call itself.
  t.mOverlapped = AsOverlapped(0xDEAD);
  // Cleared first and read straight after the call, so that mError cannot be left over from
  // earlier work.
  SetLastError(0);
  t.mOk = GetQueuedCompletionStatus(port, &t.mBytes, &t.mKey, &t.mOverlapped, milliseconds);
  t.mError = GetLastError();
  return t;
}

class CompletionPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPort = MakePort();
    ASSERT_NE(mPort, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, and then there is no port to close.
    if (mPort != nullptr) {
      EXPECT_TRUE(CloseHandle(mPort));
    }
  }
  HANDLE mPort = nullptr;
};

TEST_F(CompletionPortTest, TakeFromEmptyPortFailsAtOnceWithTimeout) {
  for (const DWORD wait : {DWORD{0}, DWORD{5}}) {
    const Taken t = Take(mPort, wait);
    EXPECT_FALSE(t.mOk);
    EXPECT_EQ(t.mError, WAIT_TIMEOUT);
    EXPECT_EQ(t.mOverlapped, nullptr);
  }
  // Emptied again after a packet went through.
  ASSERT_TRUE(PostQueuedCompletionStatus(mPort, 0, 0, AsOverlapped(8)));
  EXPECT_TRUE(Take(mPort).mOk);
  EXPECT_FALSE(Take(mPort).mOk);
}

TEST_F(CompletionPortTest, PacketsComeBackWholeAndInOrder) {
  struct Packet {
    DWORD mBytes;
    ULONG_PTR mKey;
    std::uintptr_t mOverlapped;
  };
  // Covers zero bytes and key, a null overlapped pointer, all bits set, and a key and pointer
  // wider than 32 bits, which would show a cut value. The second packet is taken with success
  // though its pointer is null, so the result, not the pointer, tells whether a packet came out.
  const Packet packets[] = {{0, 0, 0x1000},
                            {7, 3, 0},
                            {0xFFFFFFFFu, ~ULONG_PTR{0}, 0x2000},
                            {1, 0x123456789ull, 0xFFFFFFFFFFFF0000ull}};
  // Twice, so that the second round runs on recycled nodes.
  for (int round = 0; round < 2; ++round) {
    for (const Packet& p : packets) {
      ASSERT_TRUE(PostQueuedCompletionStatus(mPort, p.mBytes, p.mKey, AsOverlapped(p.mOverlapped)));
    }
    for (const Packet& p : packets) {
      const Taken t = Take(mPort);
      ASSERT_TRUE(t.mOk);
      EXPECT_EQ(t.mBytes, p.mBytes);
      EXPECT_EQ(t.mKey, p.mKey);
      EXPECT_EQ(t.mOverlapped, AsOverlapped(p.mOverlapped));
    }
    EXPECT_FALSE(Take(mPort).mOk);
  }
}

TEST_F(CompletionPortTest, ManyPacketsQueuedAtOnceKeepTheirOrder) {
  // Far more packets than one block of nodes holds, so the queue must grow while it is full.
  constexpr std::uintptr_t kCount = 20000;
  for (int round = 0; round < 2; ++round) {
    for (std::uintptr_t i = 1; i <= kCount; ++i) {
      ASSERT_TRUE(PostQueuedCompletionStatus(mPort, static_cast<DWORD>(i), 0, AsOverlapped(i)));
    }
    for (std::uintptr_t i = 1; i <= kCount; ++i) {
      const Taken t = Take(mPort);
      ASSERT_TRUE(t.mOk);
      ASSERT_EQ(t.mOverlapped, AsOverlapped(i));
    }
    EXPECT_FALSE(Take(mPort).mOk);
  }
}

TEST_F(CompletionPortTest, ConcurrentPostersAndTakersHandOutEveryPacketExactlyOnce) {
  constexpr int kPosters = 6;
  constexpr int kTakers = 6;
  constexpr std::uintptr_t kPerPoster = 20000;
  constexpr std::uintptr_t kTotal = kPosters * kPerPoster;
  // One counter for each packet, starting at zero and shared by the takers. Atomics cannot be
  // moved, so the vector gets its full size here.
  std::vector<std::atomic<int>> seen(kTotal);
  std::atomic<std::uintptr_t> takenCount{0};
  std::atomic<bool> outOfOrder{false};
  std::atomic<bool> postFailed{false};
  std::atomic<bool> start{false};

  std::vector<std::thread> threads;
  for (int p = 0; p < kPosters; ++p) {
    threads.emplace_back([&, p] {
      while (!start.load()) std::this_thread::yield();
      for (std::uintptr_t i = 0; i < kPerPoster; ++i) {
        // key: the poster; bytes: its sequence number; overlapped: the packet's global number + 1 (never null).
        const std::uintptr_t id = p * kPerPoster + i;
        if (!PostQueuedCompletionStatus(mPort, static_cast<DWORD>(i), static_cast<ULONG_PTR>(p),
                                        AsOverlapped(id + 1))) {
          postFailed = true;
        }
      }
    });
  }
  for (int t = 0; t < kTakers; ++t) {
    threads.emplace_back([&] {
      // Kept by each taker for itself: between takers, the order in which packets are recorded
      // says nothing about the order in which they left the port.
      std::vector<long long> lastFrom(kPosters, -1);
      while (!start.load()) std::this_thread::yield();
      // A failed post ends the loop too, since the total could then never be reached and the
      // takers would spin for ever.
      while (takenCount.load() < kTotal && !postFailed.load()) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED overlapped = nullptr;
        // With no wait an empty port fails at once, and the loop goes back to check whether all is
        // done.
        if (!GetQueuedCompletionStatus(mPort, &bytes, &key, &overlapped, 0)) continue;
        const auto id = reinterpret_cast<std::uintptr_t>(overlapped) - 1;
        // The ranges are checked before id and key are used as indices. A null pointer would wrap
        // id round to the largest value and be caught here.
        if (id >= kTotal || key >= kPosters || id != key * kPerPoster + bytes) {
          outOfOrder = true;
          // A malformed packet still counts as taken; otherwise the total would not be reached and
          // the loop would not end.
          ++takenCount;
          continue;
        }
        seen[id].fetch_add(1);
        // A queue hands one poster's packets to any one taker in the order they were posted.
        if (static_cast<long long>(bytes) <= lastFrom[key]) outOfOrder = true;
        lastFrom[key] = bytes;
        ++takenCount;
      }
    });
  }
  // Opened once all threads exist, so that posting and taking overlap as much as possible.
  start = true;
  for (auto& thread : threads) thread.join();

  // Comes first because the totals below mean nothing if a packet was never posted.
  ASSERT_FALSE(postFailed.load());
  EXPECT_FALSE(outOfOrder.load());
  EXPECT_EQ(takenCount.load(), kTotal);
  std::uintptr_t wrong = 0;
  // Adds one for a packet lost as well as for one handed out twice.
  for (const auto& count : seen) wrong += count.load() != 1;
  EXPECT_EQ(wrong, 0u) << "packets not taken exactly once";
  EXPECT_FALSE(Take(mPort).mOk);
}

TEST(CompletionPortLifetimeTest, ClosingAPortWithPacketsInsideDropsThem) {
  // Under AddressSanitizer a port that kept its nodes after close shows up as a leak.
  for (int round = 0; round < 50; ++round) {
    HANDLE port = MakePort();
    ASSERT_NE(port, nullptr);
    for (std::uintptr_t i = 1; i <= 300; ++i) ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 0, AsOverlapped(i)));
    // Takes 100 of the 300, so that each port is closed with 200 packets still inside and some
    // already taken.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(Take(port).mOk);
    EXPECT_TRUE(CloseHandle(port));
  }
}

}  // namespace
