/*
 * Checks File against real files in a scratch folder: opening under the different dispositions,
 * reading from the current position or from an offset, sizes, failure codes and non-ASCII names.
 * Test data is mostly written through File itself by WriteFile and read back through
 * OpenForReading, so a fault in Create or Write shows up in the reading tests as well. The tests
 * also fix what callers may rely on after a call: the position, the count given back, and whether
 * a file is open.
 */
#include "BXTFoundation/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <TestSupport/ScratchFolder.h>

#include "BXTFoundation/PathUtils.h"

using BXT::File;
using BXT::String;

namespace {

constexpr std::uint32_t kRead = File::kAccessRead;
constexpr std::uint32_t kWrite = File::kAccessWrite;

// A fresh folder per test, removed afterwards; paths are handed to the code under test as host strings.
class FileTest : public ::testing::Test {
 protected:
  // Joined as UTF-16 text, so a name reaches the code under test without passing through a
  // narrower encoding first.
  String PathOf(const String& name) const { return BXT::PathUtils::FromNativePath(mRoot.Path()) + u"/" + name; }

  static std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    // i * 131 alone repeats every 256 bytes in its low byte; i >> 8 shifts each following block by
    // one. Byte 0 is 0 and byte 256 is 1, so a read that is off by one block is noticed.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    return bytes;
  }

  // Returns void because the ASSERT macros need it; a failed one leaves this helper but not the
  // calling test. There is no Close: the callers reopen the path at once, so the file must be let
  // go when the local File ends. The size has to fit 32 bits, as Write takes it that way.
  static void WriteFile(const String& path, const std::vector<unsigned char>& bytes) {
    File file;
    ASSERT_EQ(file.Create(path, kWrite, 0, File::kCreateAlways, 0, false), BXT::kSuccess);
    std::uint32_t written = 0;
    ASSERT_EQ(file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written), BXT::kSuccess);
    ASSERT_EQ(written, bytes.size());
  }

  const osptest::ScratchFolder mRoot{"bxt-file"};
};

// The plug-in's way of opening a frame file: read access, shared for reading, existing file only.
BXT::Result OpenForReading(File& file, const String& path) { return file.Create(path, 1, 1, 8, 0, false); }

}  // namespace

TEST_F(FileTest, ReadsAWholeFileInOneCall) {
  const auto bytes = Pattern(300001);
  const String path = PathOf(u"A001C002_0000000.ari");
  WriteFile(path, bytes);

  File file;
  ASSERT_EQ(OpenForReading(file, path), BXT::kSuccess);
  EXPECT_TRUE(file.IsOpen());
  ASSERT_EQ(file.SizeOnDisk(), bytes.size());
  std::vector<unsigned char> read(bytes.size());
  std::uint32_t count = 0;
  ASSERT_EQ(file.Read(read.data(), static_cast<std::uint32_t>(read.size()), count), BXT::kSuccess);
  EXPECT_EQ(count, bytes.size());
  EXPECT_EQ(read, bytes);

  // At the end Read succeeds with a count of 0, so a caller's loop must end on the count and not
  // on the result.
  EXPECT_EQ(file.Read(read.data(), 10, count), BXT::kSuccess) << "the end of the file is no error";
  EXPECT_EQ(count, 0u);

  std::uint64_t size = 0;
  EXPECT_EQ(File::SizeOnDisk(path, size), BXT::kSuccess);
  EXPECT_EQ(size, bytes.size());
}

TEST_F(FileTest, ShortReadsStopAtTheEndAndPositionsMove) {
  const auto bytes = Pattern(1000);
  const String path = PathOf(u"short.ari");
  WriteFile(path, bytes);

  File file;
  ASSERT_EQ(OpenForReading(file, path), BXT::kSuccess);
  // The filler 0xEE marks bytes that no read has touched; the buffer is larger than the file, so
  // there is room to see an overrun.
  std::vector<unsigned char> read(4096, 0xEE);
  std::uint32_t count = 0;
  ASSERT_EQ(file.Read(read.data(), 600, count), BXT::kSuccess);
  EXPECT_EQ(count, 600u);
  // The first read moved the position to 600, so 1000 - 600 = 400 bytes are left of the 3000 asked
  // for.
  ASSERT_EQ(file.Read(read.data() + 600, 3000, count), BXT::kSuccess);
  EXPECT_EQ(count, 400u) << "a read past the end gives what is left";
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read.begin()));
  EXPECT_EQ(read[1000], 0xEE) << "nothing written past the bytes read";

  // Positions count from the start of the file: from 1000 this goes back to 990 and leaves 10
  // bytes.
  ASSERT_EQ(file.SetPosition(990), BXT::kSuccess);
  ASSERT_EQ(file.Read(read.data(), 100, count), BXT::kSuccess);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(read[0], bytes[990]);
}

// Reads of many megabytes go in pieces side by side: the bytes, the count and the position must be those of
// one plain read, also when the read starts inside the file or runs past its end. A read at an offset gives
// the same bytes, wherever the position is.
TEST_F(FileTest, LargeReadsGiveWhatOnePlainReadGives) {
  const auto bytes = Pattern((9u << 20) + 12345);
  const String path = PathOf(u"large.ari");
  WriteFile(path, bytes);
  struct Case {
    std::uint64_t start;
    std::uint32_t length;
    std::uint32_t expected;
  };
  const auto size = static_cast<std::uint32_t>(bytes.size());
  // In order: the whole file, a start inside it that ends exactly at its end, a read running 3
  // bytes past the end, and one running 1 MiB past it. The expected count is the smaller of the
  // length and what remains after the start.
  for (const Case& c : {Case{0, size, size}, Case{777, size - 777, size - 777}, Case{3, size, size - 3},
                        Case{0, size + (1u << 20), size}}) {
    SCOPED_TRACE(c.start);
    File file;
    ASSERT_EQ(OpenForReading(file, path), BXT::kSuccess);
    ASSERT_EQ(file.SetPosition(c.start), BXT::kSuccess);
    std::vector<unsigned char> read(c.length, 0xEE);
    std::uint32_t count = 0;
    ASSERT_EQ(file.Read(read.data(), c.length, count), BXT::kSuccess);
    ASSERT_EQ(count, c.expected);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + count, bytes.begin() + static_cast<std::ptrdiff_t>(c.start)));
    EXPECT_EQ(file.Read(read.data(), 10, count), BXT::kSuccess);
    EXPECT_EQ(count, 0u) << "the position is at the end after the read";

    // Position 1 is none of the starts above, so a ReadAt that used the position instead of its
    // offset would give other bytes.
    ASSERT_EQ(file.SetPosition(1), BXT::kSuccess);
    std::vector<unsigned char> at(c.length, 0xEE);
    ASSERT_EQ(file.ReadAt(c.start, at.data(), c.length, count), BXT::kSuccess);
    ASSERT_EQ(count, c.expected);
    EXPECT_TRUE(std::equal(at.begin(), at.begin() + count, bytes.begin() + static_cast<std::ptrdiff_t>(c.start)))
        << "from its offset, whatever the position";
  }
}

TEST_F(FileTest, FailuresAreNegativeAndLeaveNoFileOpen) {
  const String present = PathOf(u"present.ari");
  WriteFile(present, Pattern(10));
  std::filesystem::create_directories(mRoot / "folder");

  struct Case {
    const char* what;
    String path;
    std::uint32_t access, share, disposition, attributes;
    // 0 here asks for a negative result without naming the code.
    BXT::Result expected;
  };
  // The last four rows name a file that exists, so it is the arguments that are refused: no
  // access, a disposition that is not known, attributes, and truncating without write access.
  const Case cases[] = {
      {"missing file", PathOf(u"missing.ari"), kRead, 1, File::kOpenExisting, 0, BXT::kErrorFileNotFound},
      {"missing folder", PathOf(u"nowhere/x.ari"), kRead, 1, File::kOpenExisting, 0, 0},
      {"a folder", PathOf(u"folder"), kRead, 1, File::kOpenExisting, 0, 0},
      {"empty path", String(), kRead, 1, File::kOpenExisting, 0, BXT::kErrorInvalidArgument},
      {"new over existing", present, kWrite, 0, File::kCreateNew, 0, BXT::kErrorFileExists},
      {"no access", present, 0, 1, File::kOpenExisting, 0, BXT::kErrorInvalidArgument},
      {"unknown disposition", present, kRead, 1, 3, 0, BXT::kErrorInvalidArgument},
      {"attributes", present, kRead, 1, File::kOpenExisting, 0x80, BXT::kErrorInvalidArgument},
      {"truncate read-only", present, kRead, 1, File::kTruncateExisting, 0, BXT::kErrorInvalidArgument},
  };
  for (const Case& c : cases) {
    File file;
    const BXT::Result result = file.Create(c.path, c.access, c.share, c.disposition, c.attributes, false);
    EXPECT_LT(result, 0) << c.what;
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected) << c.what;
    }
    EXPECT_FALSE(file.IsOpen()) << c.what;
    // The size of a File that is not open is 0, not an error.
    EXPECT_EQ(file.SizeOnDisk(), 0u) << c.what;
  }

  // Starts at 7 to show that a failed call sets the size to 0 instead of leaving the caller's old
  // value.
  std::uint64_t size = 7;
  EXPECT_LT(File::SizeOnDisk(PathOf(u"missing.ari"), size), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(FileTest, ReadingWhatCannotBeReadFails) {
  File closed;
  // 99 would survive a Read that returned early without setting the count; a caller that looks at
  // the count alone must see 0.
  std::uint32_t count = 99;
  char buffer[16];
  EXPECT_EQ(closed.Read(buffer, sizeof(buffer), count), BXT::kErrorNotOpen);
  EXPECT_EQ(count, 0u);

  File writeOnly;
  ASSERT_EQ(writeOnly.Create(PathOf(u"w.ari"), kWrite, 0, File::kCreateNew, 0, false), BXT::kSuccess);
  count = 99;
  EXPECT_LT(writeOnly.Read(buffer, sizeof(buffer), count), 0);
  EXPECT_EQ(count, 0u);
}

// One File goes through several Create calls. Those that truncate or create anew come while it is
// still open with share 0, so Create has to let go of the earlier file first.
TEST_F(FileTest, DispositionsMakeOpenAndEmptyFiles) {
  const String path = PathOf(u"d.ari");
  File file;
  EXPECT_EQ(file.Create(path, kWrite, 0, File::kOpenAlways, 0, false), BXT::kSuccess) << "made when missing";
  std::uint32_t count = 0;
  ASSERT_EQ(file.Write("abcdef", 6, count), BXT::kSuccess);
  ASSERT_EQ(file.Close(), BXT::kSuccess);

  EXPECT_EQ(file.Create(path, kRead | kWrite, 0, File::kOpenAlways, 0, false), BXT::kSuccess);
  EXPECT_EQ(file.SizeOnDisk(), 6u) << "kept when present";
  EXPECT_EQ(file.Create(path, kWrite, 0, File::kTruncateExisting, 0, true), BXT::kSuccess);
  EXPECT_EQ(file.SizeOnDisk(), 0u);
  // Puts two bytes back, so that the size of 0 after kCreateAlways shows emptying and not merely a
  // file that was empty before.
  ASSERT_EQ(file.Write("xy", 2, count), BXT::kSuccess);
  EXPECT_EQ(file.Create(path, kWrite, 0, File::kCreateAlways, 0, false), BXT::kSuccess);
  EXPECT_EQ(file.SizeOnDisk(), 0u);

  // The move hands over the open file; the source must no longer count as open, or two objects
  // would close the same one.
  File moved(std::move(file));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
}

// The host's UTF-16 names must reach the disk unchanged: a lossy conversion (a code page, a narrow API) turns
// these characters into something else, and the file is then not found under its own name.
TEST_F(FileTest, NonAsciiFoldersAndNamesRoundTrip) {
  // Written as escapes, the names do not depend on the encoding in which the compiler reads this
  // source.
  const String folder = PathOf(u"D\u00fcsseldorf_\u65e5\u672c");
  ASSERT_TRUE(std::filesystem::create_directory(BXT::PathUtils::ToNativePath(folder)));
  const String path = folder + u"/\u00c9t\u00e9_0000001.ari";
  WriteFile(path, Pattern(64));

  EXPECT_TRUE(BXT::PathUtils::ExistsOnDisk(path));
  EXPECT_TRUE(BXT::PathUtils::ExistsOnDisk(folder));
  EXPECT_FALSE(BXT::PathUtils::ExistsOnDisk(folder + u"/missing.ari"));
  EXPECT_FALSE(BXT::PathUtils::ExistsOnDisk(String()));

  // Looks at the name through std::filesystem alone. ExistsOnDisk could not show a wrong name,
  // since the same conversion would garble it when creating and when looking.
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(mRoot.Path()))
    found |= entry.path().filename().u16string() == u"D\u00fcsseldorf_\u65e5\u672c";
  EXPECT_TRUE(found) << "the folder's name on disk is not the one given";

  File file;
  ASSERT_EQ(OpenForReading(file, path), BXT::kSuccess);
  EXPECT_EQ(file.SizeOnDisk(), 64u);
  EXPECT_EQ(BXT::PathUtils::FromNativePath(BXT::PathUtils::ToNativePath(path)), path);
}
