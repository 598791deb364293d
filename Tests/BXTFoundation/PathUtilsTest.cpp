/*
 * Checks the path helpers, which split and extend paths as text, and Directory::CreateOnDisk,
 * which works on a real scratch folder. The splitting cases are tables run through CheckPieces;
 * separators depend on the platform, so the backslash cases have a Windows branch and one for
 * other systems.
 */
#include "BXTFoundation/PathUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/Directory.h"
#include "BXTFoundation/String.h"

namespace {

using BXT::String;
namespace P = BXT::PathUtils;

// In each row directory + fullFile gives path back. file is fullFile cut at its last dot, unless
// that dot comes first: "A001C002.ari.xmp" gives "A001C002.ari", but ".hidden" stays whole.
struct PathCase {
  String path;
  String directory;  // GetFullDirectoryPart
  String fullFile;   // GetFullFilePart
  String file;       // GetFilePart
};

void CheckPieces(const std::vector<PathCase>& cases) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(BXT::MakeStdString(c.path));
    EXPECT_EQ(P::GetFullDirectoryPart(c.path), c.directory);
    EXPECT_EQ(P::GetFullFilePart(c.path), c.fullFile);
    EXPECT_EQ(P::GetFilePart(c.path), c.file);
  }
}

TEST(PathUtilsTest, PiecesWithForwardSlashes) {
  CheckPieces({
      {u"/card/A001C002/A001C002_0000001.ari", u"/card/A001C002/", u"A001C002_0000001.ari", u"A001C002_0000001"},
      {u"A001C002.ari.xmp", u"", u"A001C002.ari.xmp", u"A001C002.ari"},
      {u"/transfer/day1/", u"/transfer/day1/", u"", u""},
      {u"/clips/.hidden", u"/clips/", u".hidden", u".hidden"},
      {u"/clips/A001C002", u"/clips/", u"A001C002", u"A001C002"},
      {u"", u"", u"", u""},
      {u"/a.b/c", u"/a.b/", u"c", u"c"},
  });
}

TEST(PathUtilsTest, BackslashIsASeparatorOnWindowsOnly) {
#ifdef _WIN32
  CheckPieces({
      {u"D:\\card\\A001C002\\A001C002_0000001.ari", u"D:\\card\\A001C002\\", u"A001C002_0000001.ari",
       u"A001C002_0000001"},
      {u"E:\\transfer/day1\\old.ari", u"E:\\transfer/day1\\", u"old.ari", u"old"},
  });
  EXPECT_EQ(P::AddTrailingSlash(u"E:\\transfer"), u"E:\\transfer\\");
  EXPECT_EQ(P::AddTrailingSlash(u"E:\\transfer\\"), u"E:\\transfer\\");
  // The slash added matches the one already used in the path, here '/' even on Windows.
  EXPECT_EQ(P::AddTrailingSlash(u"E:/transfer"), u"E:/transfer/");
#else
  // Elsewhere a backslash is an ordinary character in a name, so it neither splits the path nor
  // counts as a trailing slash.
  CheckPieces({{u"/in\\name.ari", u"/", u"in\\name.ari", u"in\\name"}});
  EXPECT_EQ(P::AddTrailingSlash(u"/transfer\\"), u"/transfer\\/");
#endif
}

TEST(PathUtilsTest, TrailingSlashIsAddedOnlyWhenMissing) {
  EXPECT_EQ(P::AddTrailingSlash(u"/transfer/day1"), u"/transfer/day1/");
  EXPECT_EQ(P::AddTrailingSlash(u"/transfer/day1/"), u"/transfer/day1/");
  // An empty path stays empty; a slash would turn it into the root folder.
  EXPECT_EQ(P::AddTrailingSlash(u""), u"");
}

TEST(DirectoryTest, CreatesMissingParentsAndAcceptsAnExistingFolder) {
  const osptest::ScratchFolder root("bxt-dir");
  const String deep = P::FromNativePath(root.Path()) + u"/a/b/c/";
  // Must come first: without the flag for missing parents the call fails only as long as "a/b"
  // does not exist.
  EXPECT_EQ(BXT::Directory::CreateOnDisk(deep, false), BXT::kErrorPathNotFound);
  EXPECT_EQ(BXT::Directory::CreateOnDisk(deep, true), BXT::kSuccess);
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
  EXPECT_EQ(BXT::Directory::CreateOnDisk(deep, true), BXT::kSuccess);
  std::filesystem::create_directories(root / "f");
  {
    std::FILE* file = std::fopen((root / "f" / "plain").string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  // An existing folder is accepted, but a plain file under that name is an error, even with the
  // flag set.
  EXPECT_EQ(BXT::Directory::CreateOnDisk(P::FromNativePath(root / "f" / "plain"), true), BXT::kErrorFileExists);
  EXPECT_EQ(BXT::Directory::CreateOnDisk(u"", true), BXT::kErrorInvalidArgument);
}

}  // namespace
