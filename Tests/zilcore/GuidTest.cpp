/*
 * Checks that generated identifiers are distinct and well formed, and that a Guid compares and
 * hashes by its sixteen bytes. The generating threads fill separate lists, which are merged after
 * the join, so no lock is needed.
 */
#include "zilcore/utility/Guid.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

using zilcore::utility::Guid;

TEST(Guid, UniqueIdentifiersDifferAcrossThreadsAndCarryTheVersion) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2500;
  // Sized before the threads start, so the outer vector never moves while they append to their own
  // lists.
  std::vector<std::vector<Guid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(Guid::CreateUnique());
    });
  for (auto& thread : threads) thread.join();

  std::unordered_set<Guid> all;
  for (const auto& list : made)
    for (const Guid& guid : list) {
      EXPECT_FALSE(guid.IsNull());
      EXPECT_EQ(guid.GetBytes()[7] >> 4, 4);
      // The top two bits must be 10: 0x9A & 0xC0 gives 0x80, while 0xDA would give 0xC0.
      EXPECT_EQ(guid.GetBytes()[8] & 0xC0, 0x80);
      all.insert(guid);
    }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(Guid, BytesRoundTripAndOrderFollowsThem) {
  Guid::Bytes bytes{};
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0x11 * i);
  const Guid guid = Guid::BytesToGuid(bytes);
  EXPECT_EQ(Guid::GuidToBytes(guid), bytes);

  Guid::Bytes later = bytes;
  // Byte 14 goes from 0xEE to 0xEF. Byte 15 is 0xFF and would wrap to 0, turning the order round.
  later[14] += 1;
  EXPECT_LT(guid, Guid(later));
  EXPECT_NE(guid, Guid(later));
  EXPECT_EQ(guid, Guid(bytes));
  EXPECT_EQ(std::hash<Guid>()(guid), std::hash<Guid>()(Guid(bytes)));
  EXPECT_TRUE(Guid().IsNull());

  std::set<Guid> ordered{Guid(later), guid, Guid()};
  EXPECT_EQ(*ordered.begin(), Guid());
}
