// osprane bench: one row per way of importing.
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "OspraneFixture.h"

namespace ospranetest {

TEST_F(OspraneTest, BenchPrintsOneRowPerMode) {
  const RunResult run = Osprane({"bench", sClip[0].string(), "--in-flight", "1,2", "--cache-budget", "64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_TRUE(lines[2].starts_with("synchronous ")) << run.out;
  EXPECT_TRUE(lines[3].starts_with("asynchronous, 1 in flight")) << run.out;
  EXPECT_TRUE(lines[4].starts_with("asynchronous, 2 in flight")) << run.out;
  EXPECT_EQ(Osprane({"bench", sClip[0].string(), "--in-flight", "1,x"}).status, 2);
  // Rounds keep one row per mode; the ratio to the mode before shows from the second count on.
  const RunResult rounds = Osprane({"bench", sClip[0].string(), "--in-flight", "1,2", "--rounds", "2"});
  ASSERT_EQ(rounds.status, 0) << rounds.err;
  const auto roundLines = Lines(rounds.out);
  ASSERT_EQ(roundLines.size(), 5u) << rounds.out;
  EXPECT_NE(roundLines[0].find("2 rounds"), std::string::npos) << rounds.out;
  EXPECT_EQ(roundLines[3].find("x ["), std::string::npos) << rounds.out;
  EXPECT_NE(roundLines[4].find("x ["), std::string::npos) << rounds.out;
}

// Requests in flight beyond what the cache budget holds (about one frame here) would see frames let go before
// they are taken and decoded a second time: the bench's column of frames decoded twice says 0.
TEST_F(OspraneTest, BenchDecodesEveryFrameOnceUnderASmallCacheBudget) {
  arimake::ClipOptions options = sOptions;
  options.geometry = {320, 256, 320, 256};  // 640 KiB a decoded frame
  options.frameCount = 6;
  const auto files = arimake::writeClip(options, sRoot / "budget");
  const RunResult run = Osprane({"bench", files[0].string(), "--in-flight", "4", "--cache-budget", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  std::istringstream row(lines[3]);
  std::vector<std::string> columns{std::istream_iterator<std::string>(row), {}};
  // mode (4 words), fps, vs sync, user + system (3), cache hits, decoded twice, ...
  ASSERT_GE(columns.size(), 11u) << lines[3];
  EXPECT_EQ(columns[10], "0") << run.out;
}

}  // namespace ospranetest
