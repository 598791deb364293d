// osprane bench: one row per way of importing.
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
}

}  // namespace ospranetest
