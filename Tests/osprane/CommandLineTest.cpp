// The command line every verb shares.
#include "OspraneFixture.h"

namespace ospranetest {

// The rules every verb shares: help from the verb's table, the version, --name=value, and a usage error in
// one line that says where the help is.
TEST_F(OspraneTest, EveryVerbReadsItsArgumentsByOneSetOfRules) {
  const fs::path out = sRoot / "equals-out";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // in standard output for status 0, in the one line of standard error otherwise
  };
  const Case cases[] = {
      {{"--help"}, 0, "osprane VERB --help"},
      {{"-h"}, 0, "  copy CLIP DEST "},
      {{"--version"}, 0, "osprane "},
      {{"export", "--help"}, 0, "  --in-flight N "},
      {{"settings", "-h"}, 0, "  --do "},
      {{"info", sClip[0].string(), "--help"}, 0, "  --json "},
      {{"nosuch"}, 2, "unknown verb 'nosuch'; see osprane --help"},
      {{"info", sClip[0].string(), "--bogus"}, 2, "info: unexpected argument '--bogus'; see osprane info --help"},
      {{"info", sClip[0].string(), "--json=yes"}, 2, "info: --json takes no value"},
      {{"info", sClip[0].string(), "--files", "--files"}, 2, "info: --files is given twice"},
      {{"export", sClip[0].string(), "--out"}, 2, "export: --out wants PATH; see osprane export --help"},
      {{"bench", sClip[0].string(), "--cache-budget=0"}, 2, "bench: --cache-budget wants MiB from 1 on"},
      {{"bench", sClip[0].string(), "--rounds", "0"}, 2, "bench: --rounds wants a count from 1 to 1000"},
      {{"export", sClip[0].string(), "--frames=1", "--size=half", "--out=" + out.string()}, 0, "exported 1 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const RunResult run = Osprane(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
  }
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000001.png"}));
}

}  // namespace ospranetest
