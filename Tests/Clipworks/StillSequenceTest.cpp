/*
 * Builds small folders of frame files and checks which of them a sequence made from one example
 * file contains, in what order, and what display name it gets. Each test makes a folder, fills it,
 * creates the sequence from a full path and compares the listed frames with the expected paths.
 * The factory answers with something that tests false when no sequence can be made, so the tests
 * assert it before using the result.
 */
#include "Clipworks/StillSequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/PathUtils.h"

using BXT::String;

namespace {

// A fresh folder per test with empty files of the given names; paths go to the code as host strings.
class StillSequenceTest : public ::testing::Test {
 protected:
  // The folder `name` under the test's root, made, with its path ending in a separator.
  String MakeFolder(const String& name) {
    // The trailing separator lets the tests form a full path by plain concatenation of folder and
    // file name.
    const String folder = BXT::PathUtils::FromNativePath(mRoot.Path()) + u"/" + name + u"/";
    std::filesystem::create_directories(BXT::PathUtils::ToNativePath(folder));
    return folder;
  }
  // Each file holds the single byte "x", so nothing in these tests can depend on real frame
  // contents.
  static void MakeFiles(const String& folder, const std::vector<String>& names) {
    for (const String& name : names) std::ofstream(BXT::PathUtils::ToNativePath(folder + name)) << "x";
  }

  // Asks for index 0 up to the count in turn, so the result keeps the sequence's own order and a
  // comparison with it checks order as well as membership.
  static std::vector<String> FramesOf(const CW::StillSequence& sequence) {
    std::vector<String> names;
    for (std::int32_t n = 0; n < sequence.GetNumberOfFrames(); ++n) {
      String name;
      sequence.GenerateNthFileName(n, name);
      names.push_back(name);
    }
    return names;
  }

  // GoogleTest constructs a new fixture object for each test, so files of one test never show up
  // in another's listing.
  const osptest::ScratchFolder mRoot{"cw-sequence"};
};

// GenerateNthFileName gives full paths, so the expected bare names need the folder in front before
// they can be compared.
std::vector<String> Prefixed(const String& folder, const std::vector<String>& names) {
  std::vector<String> paths;
  for (const String& name : names) paths.push_back(folder + name);
  return paths;
}

}  // namespace

TEST_F(StillSequenceTest, AnyFrameOfTheClipGivesTheSameFramesInOrder) {
  const String folder = MakeFolder(u"A001R1AB");
  const std::vector<String> clip = {u"A001C002_0000000.ari", u"A001C002_0000001.ari", u"A001C002_0000002.ari",
                                    u"A001C002_0000003.ari"};
  MakeFiles(folder, clip);
  for (const String& picked : {clip[0], clip[2], clip[3]}) {
    auto sequence = CW::CreateStillSequenceFromExampleFile(folder + picked);
    ASSERT_TRUE(sequence) << BXT::MakeStdString(picked);
    EXPECT_EQ(sequence->GetNumberOfFrames(), 4);
    EXPECT_EQ(FramesOf(*sequence), Prefixed(folder, clip)) << "picked " << BXT::MakeStdString(picked);
    String display;
    sequence->GetDisplayName(display);
    EXPECT_EQ(display, u"A001C002");
  }
}

// Sorted as text, "0011" would come first and "10" before "9"; by value the order is 3, 9, 10, 11,
// 100. The expected "0011" also shows that a frame keeps the digits it has on disk.
TEST_F(StillSequenceTest, GapsAndDigitCountsSortByValue) {
  const String folder = MakeFolder(u"gaps");
  MakeFiles(folder,
            {u"B002C007_10.ari", u"B002C007_9.ari", u"B002C007_0011.ari", u"B002C007_100.ari", u"B002C007_3.ari"});
  auto sequence = CW::CreateStillSequenceFromExampleFile(folder + u"B002C007_100.ari");
  ASSERT_TRUE(sequence);
  EXPECT_EQ(FramesOf(*sequence), Prefixed(folder, {u"B002C007_3.ari", u"B002C007_9.ari", u"B002C007_10.ari",
                                                   u"B002C007_0011.ari", u"B002C007_100.ari"}));
}

// Each extra file differs from the clip in one respect: another clip number, another extension, a
// companion's added extension, no digits, a longer prefix, or an upper-case extension.
TEST_F(StillSequenceTest, OtherClipsExtensionsAndCompanionsAreLeftOut) {
  const String folder = MakeFolder(u"card");
  MakeFiles(folder,
            {u"A001C002_0000000.ari", u"A001C002_0000001.ari", u"A001C003_0000000.ari", u"A001C002_0000002.mov",
             u"A001C002_0000000.ari.xmp", u"A001C002_.ari", u"X_A001C002_0000005.ari", u"A001C002_0000001.ARI"});
  // A directory whose name fits the clip perfectly must still not count as a frame.
  std::filesystem::create_directories(BXT::PathUtils::ToNativePath(folder + u"A001C002_0000009.ari"));
  auto sequence = CW::CreateStillSequenceFromExampleFile(folder + u"A001C002_0000001.ari");
  ASSERT_TRUE(sequence);
  EXPECT_EQ(FramesOf(*sequence), Prefixed(folder, {u"A001C002_0000000.ari", u"A001C002_0000001.ari"}));
}

TEST_F(StillSequenceTest, IndicesOutsideTheClipGiveEmptyNames) {
  const String folder = MakeFolder(u"edges");
  MakeFiles(folder, {u"C_1.ari", u"C_2.ari"});
  auto sequence = CW::CreateStillSequenceFromExampleFile(folder + u"C_1.ari");
  ASSERT_TRUE(sequence);
  // With two frames, 2 is the first index past the end. The name starts as "stale" to prove that
  // it is cleared and not just left alone.
  for (std::int32_t n : {-1, 2, 1000, INT32_MIN}) {
    String name = u"stale";
    sequence->GenerateNthFileName(n, name);
    EXPECT_TRUE(name.empty()) << n;
  }
}

// Names the host hands over in UTF-16 must find the files on disk and come back unchanged.
TEST_F(StillSequenceTest, FoldersAndClipsNamedWithAccentsAndCjk) {
  const String folder = MakeFolder(u"D\u00fcsseldorf_\u65e5\u672c");
  const std::vector<String> clip = {u"K\u00f6ln\u6771\u4eac.0001.ari", u"K\u00f6ln\u6771\u4eac.0002.ari"};
  MakeFiles(folder, clip);
  auto sequence = CW::CreateStillSequenceFromExampleFile(folder + clip[1]);
  ASSERT_TRUE(sequence);
  EXPECT_EQ(FramesOf(*sequence), Prefixed(folder, clip));
  for (const String& path : FramesOf(*sequence)) EXPECT_TRUE(BXT::PathUtils::ExistsOnDisk(path));
  String display;
  sequence->GetDisplayName(display);
  EXPECT_EQ(display, u"K\u00f6ln\u6771\u4eac");
}

// "A__0.ari" loses only one underscore and becomes "A_". "0001.ari" has nothing before its digits,
// so the folder's name is used instead.
TEST_F(StillSequenceTest, DisplayNameDropsOneTrailingSeparator) {
  struct Case {
    String file;
    String display;
  };
  const Case cases[] = {{u"A_0.ari", u"A"}, {u"A.0.ari", u"A"},   {u"A-0.ari", u"A"},
                        {u"A0.ari", u"A"},  {u"A__0.ari", u"A_"}, {u"0001.ari", u"numbers"}};
  const String folder = MakeFolder(u"numbers");
  for (const Case& c : cases) {
    // The files pile up in one folder, so each later case also checks that the name follows the
    // picked file and not its neighbours.
    MakeFiles(folder, {c.file});
    auto sequence = CW::CreateStillSequenceFromExampleFile(folder + c.file);
    ASSERT_TRUE(sequence) << BXT::MakeStdString(c.file);
    String display;
    sequence->GetDisplayName(display);
    EXPECT_EQ(display, c.display) << BXT::MakeStdString(c.file);
  }
}

TEST_F(StillSequenceTest, NoSequenceWithoutAnExistingNumberedFile) {
  const String folder = MakeFolder(u"none");
  MakeFiles(folder, {u"notes.txt", u"A001C002_.ari", u"A001C002_0000001.ari"});
  // Frame 0000007 is absent although frame 0000001 of the same clip exists: the example file
  // itself must be there. The last two paths are an empty string and the folder itself.
  for (const String& path : {folder + u"notes.txt", folder + u"A001C002_.ari", folder + u"A001C002_0000007.ari",
                             folder + u"missing/A001C002_0000001.ari", String(), folder}) {
    EXPECT_FALSE(CW::CreateStillSequenceFromExampleFile(path)) << BXT::MakeStdString(path);
  }
}
