// osprane copy: the clip into a folder of its own, and the copies that fail.
#include "OspraneFixture.h"

#include <fstream>

namespace ospranetest {

TEST_F(OspraneTest, CopyPutsTheClipIntoAFolderOfItsOwn) {
  const fs::path dest = sRoot / "copy-dest";
  const RunResult run = Osprane({"copy", sClip[2].string(), dest.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "copied 3 frame files to " + (fs::absolute(dest) / "B002C007").string() + "\n");
  for (const auto& file : sClip) EXPECT_EQ(ReadText(dest / "B002C007" / file.filename()), ReadText(file)) << file;
  EXPECT_EQ(FilesIn(dest / "B002C007").size(), 3u);
}

// A destination that cannot be written: one clear line, a failure status, and the source as it was.
TEST_F(OspraneTest, CopyOntoAnUnwritablePlaceFailsClearlyAndKeepsTheSource) {
  std::vector<std::string> before;
  for (const auto& file : sClip) before.push_back(ReadText(file));
  const fs::path blocker = sRoot / "blocker";
  std::ofstream(blocker) << "x";
  RunResult run = Osprane({"copy", sClip[0].string(), blocker.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("the destination could not be written"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("0 of 3 frame files copied"), std::string::npos) << run.err;
  for (std::size_t i = 0; i < sClip.size(); ++i) EXPECT_EQ(ReadText(sClip[i]), before[i]);

  if (::geteuid() != 0) {
    const fs::path readOnly = sRoot / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    run = Osprane({"copy", sClip[0].string(), readOnly.string()});
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("answer 22"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(readOnly).empty());
  }
}

// A copy that fails onto a destination holding an earlier copy counts only what it wrote itself: here no
// write reaches the disk (a file size limit of 512 bytes), and the files already there are not its own.
TEST_F(OspraneTest, AFailedCopyCountsOnlyTheFilesItWrote) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime cannot start in a process whose files may not grow past 512 bytes.
  GTEST_SKIP() << "ThreadSanitizer does not run under a file size limit";
#endif
  const fs::path dest = sRoot / "copy-again";
  ASSERT_EQ(Osprane({"copy", sClip[0].string(), dest.string()}).status, 0);
  const RunResult run = Osprane({"copy", sClip[0].string(), dest.string()}, "trap '' XFSZ; ulimit -f 1; ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("; 0 of 3 frame files copied"), std::string::npos) << run.err;
  for (const auto& file : sClip) EXPECT_EQ(ReadText(dest / "B002C007" / file.filename()), ReadText(file)) << file;
}

TEST_F(OspraneTest, CopyNeedsAClipAndADestination) {
  EXPECT_EQ(Osprane({"copy"}).status, 2);
  const RunResult run = Osprane({"copy", sClip[0].string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("copy: to which folder?"), std::string::npos) << run.err;
}

}  // namespace ospranetest
