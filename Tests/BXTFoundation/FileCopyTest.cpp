/*
 * Checks File::CopyWithProgress: the bytes that arrive, the progress reports, a stop asked for by
 * the callback, and the result codes of failed copies. The fixture gives a test its own scratch
 * folder with "in" and "out" apart, so a listing of "out" shows exactly what a copy left behind. A
 * Recorder travels as the callback's context, collects the fractions and can ask for a stop at a
 * chosen call. The failure hook is state shared through File, so it must be cleared before an
 * unrelated copy runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/File.h"
#include "BXTFoundation/PathUtils.h"

using BXT::File;
using BXT::String;
namespace fs = std::filesystem;

namespace {

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(mRoot / "in");
    fs::create_directories(mRoot / "out");
  }
  void TearDown() override {
    // Left set, the hook would go on deciding copies in later tests, through a lambda whose
    // captured locals are gone.
    File::SetCopyFailureHookForTesting({});
    std::error_code ignored;
    // Writable again, so that the folder can go.
    fs::permissions(mRoot / "out", fs::perms::owner_all, ignored);
  }

  String PathOf(const fs::path& relative) const { return BXT::PathUtils::FromNativePath(mRoot / relative); }

  // The low byte of i * 131 repeats every 256 bytes; i >> 9 adds one per 512 bytes, so
  // neighbouring blocks differ. The seed shifts each byte, which makes an old target and a new
  // source tell apart at any position.
  static std::vector<char> Pattern(std::size_t size, int seed) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9) + seed);
    return bytes;
  }
  void Write(const fs::path& relative, const std::vector<char>& bytes) const {
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before a copy opens the file.
    std::ofstream(mRoot / relative, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<char> Read(const fs::path& relative) const {
    std::ifstream in(mRoot / relative, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> NamesIn(const fs::path& relative) const {
    std::vector<std::string> names;
    // The iteration order is unspecified, which is why the tests compare these lists only where at
    // most one name is expected.
    for (const auto& entry : fs::directory_iterator(mRoot / relative))
      names.push_back(entry.path().filename().string());
    return names;
  }

  const osptest::ScratchFolder mRoot{"bxt-copy"};
};

struct Recorder {
  std::vector<float> fractions;
  std::size_t stopAt = SIZE_MAX;  // answer true on this call (0-based)
  static bool Callback(float fraction, void* context) {
    auto* self = static_cast<Recorder*>(context);
    self->fractions.push_back(fraction);
    // After the push, size() - 1 is the 0-based index of this call. The default stopAt is never
    // reached, so the copy then runs to its end.
    return self->fractions.size() - 1 == self->stopAt;
  }
};

TEST_F(FileCopyTest, CopiesInChunksFromZeroToOneAndReplacesTheTarget) {
  const auto bytes = Pattern((3u << 20) + 12345, 1);
  Write("in/A_0000000.ari", bytes);
  Write("out/A_0000000.ari", Pattern(100, 2));
  Recorder recorder;
  ASSERT_EQ(File::CopyWithProgress(PathOf("in/A_0000000.ari"), PathOf("out/A_0000000.ari"), &Recorder::Callback,
                                   &recorder),
            BXT::kSuccess);
  EXPECT_EQ(Read("out/A_0000000.ari"), bytes);
  // One name means that nothing the copy may have written on the way stays beside the target.
  EXPECT_EQ(NamesIn("out"), std::vector<std::string>{"A_0000000.ari"});
  ASSERT_GE(recorder.fractions.size(), 4u);  // start, three chunk ends below 1, end
  EXPECT_EQ(recorder.fractions.front(), 0.0f);
  EXPECT_EQ(recorder.fractions.back(), 1.0f);
  for (std::size_t i = 1; i < recorder.fractions.size(); ++i)
    EXPECT_LT(recorder.fractions[i - 1], recorder.fractions[i]);
}

TEST_F(FileCopyTest, EmptyFileAndNoCallback) {
  Write("in/empty", {});
  Recorder recorder;
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/empty"), PathOf("out/empty"), &Recorder::Callback, &recorder),
            BXT::kSuccess);
  // With no bytes there is no fraction to compute from the size, yet the reports at the start and
  // the end still come.
  EXPECT_EQ(recorder.fractions, (std::vector<float>{0.0f, 1.0f}));
  Write("in/some", Pattern(5000, 3));
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/some"), PathOf("out/some"), nullptr, nullptr), BXT::kSuccess);
  EXPECT_EQ(Read("out/some"), Pattern(5000, 3));
}

// A stop at any point, the very start and the very end included, leaves no file behind and an earlier
// target as it was.
TEST_F(FileCopyTest, AStopLeavesNoPartialFileAndKeepsAnEarlierTarget) {
  Write("in/big", Pattern((2u << 20) + 7, 4));
  // Call 0 comes before any data. Call 3 must be reached too: if the copy made fewer reports, it
  // would succeed instead of being cancelled.
  for (std::size_t stopAt : {0u, 1u, 3u}) {
    SCOPED_TRACE(stopAt);
    Recorder recorder;
    recorder.stopAt = stopAt;
    EXPECT_EQ(File::CopyWithProgress(PathOf("in/big"), PathOf("out/big"), &Recorder::Callback, &recorder),
              BXT::kCopyCancelled);
    EXPECT_TRUE(NamesIn("out").empty());
  }
  Write("out/big", Pattern(10, 5));
  Recorder recorder;
  // Stops after data has been read, when a copy writing straight into the target would already
  // have destroyed the old ten bytes.
  recorder.stopAt = 1;
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/big"), PathOf("out/big"), &Recorder::Callback, &recorder),
            BXT::kCopyCancelled);
  EXPECT_EQ(Read("out/big"), Pattern(10, 5));
  EXPECT_EQ(NamesIn("out"), std::vector<std::string>{"big"});
}

TEST_F(FileCopyTest, FailuresGiveTheirCodes) {
  Write("in/x", Pattern(10, 6));
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/missing"), PathOf("out/x"), nullptr, nullptr),
            BXT::kCopySourceUnreadable);
  EXPECT_EQ(File::CopyWithProgress(PathOf("in"), PathOf("out/x"), nullptr, nullptr), BXT::kCopySourceUnreadable);
  EXPECT_EQ(File::CopyWithProgress(u"", PathOf("out/x"), nullptr, nullptr), BXT::kCopySourceUnreadable);
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/x"), PathOf("nowhere/x"), nullptr, nullptr), BXT::kCopyTargetUnwritable);
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/x"), u"", nullptr, nullptr), BXT::kCopyTargetUnwritable);
  // A folder holds the target's name, so the copy fails at putting the file in place, not at
  // writing into "out". The listing below checks that it cleans up after itself.
  fs::create_directories(mRoot / "out" / "taken");
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/x"), PathOf("out/taken"), nullptr, nullptr), BXT::kCopyNotReplaced);
  EXPECT_EQ(NamesIn("out"), std::vector<std::string>{"taken"});
}

#ifndef _WIN32
TEST_F(FileCopyTest, AReadOnlyFolderRefusesTheCopy) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  Write("in/x", Pattern(10, 7));
  // Without owner_write no entry can be made in the folder; owner_exec still lets paths through it
  // be looked up.
  fs::permissions(mRoot / "out", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/x"), PathOf("out/x"), nullptr, nullptr), BXT::kCopyTargetUnwritable);
  EXPECT_EQ(Read("in/x"), Pattern(10, 7));
}
#endif

TEST_F(FileCopyTest, TheTestHookFailsChosenCopiesWithoutTouchingFiles) {
  Write("in/a", Pattern(10, 8));
  Write("in/b", Pattern(10, 9));
  std::vector<String> asked;
  // The hook gets the source path before the copy: kSuccess lets the copy go on, another code
  // becomes its result. It captures by reference, so it must not outlive this test.
  File::SetCopyFailureHookForTesting([&](const String& source) {
    asked.push_back(source);
    return source == PathOf("in/a") ? BXT::kCopyDiskFull : BXT::kSuccess;
  });
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/a"), PathOf("out/a"), nullptr, nullptr), BXT::kCopyDiskFull);
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/b"), PathOf("out/b"), nullptr, nullptr), BXT::kSuccess);
  EXPECT_EQ(asked, (std::vector<String>{PathOf("in/a"), PathOf("in/b")}));
  EXPECT_EQ(NamesIn("out"), std::vector<std::string>{"b"});
  File::SetCopyFailureHookForTesting({});
  EXPECT_EQ(File::CopyWithProgress(PathOf("in/a"), PathOf("out/a"), nullptr, nullptr), BXT::kSuccess);
}

}  // namespace
