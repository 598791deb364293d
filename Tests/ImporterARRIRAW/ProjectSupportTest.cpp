// The project requests through the built plug-in, as the host makes them: the properties report, the content
// state, the list of frame files, the destination path and the clip copy, with clips made by the clip maker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <BXTFoundation/File.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostStringSuite.h>
#include <HostKit/SuiteRegistry.h>
#include <ImporterAPI/StringSuite.h>
#include <TestSupport/ScratchFolder.h>

#include "BuiltPlugin.h"

namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

using builtplugin::Wide;

// A file that cannot be opened reads as an empty vector, the same as an empty file, so a caller
// that must tell a missing file apart also checks the folder's names.
std::vector<char> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The error_code overload turns a missing folder into an empty list instead of an exception.
// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Base of the request tests: it holds one plug-in instance, made by the first Open and closed in
// TearDown, and checks that a test leaves no host string behind.
class ProjectSupport : public builtplugin::Suite {
 protected:
  void SetUp() override { mStrings = HostKit::LiveHostStrings(); }
  void TearDown() override {
    // The copy hooks set by the tests capture locals of the test body, which are gone by now, so
    // the hook has to go before anything else could copy a file.
    BXT::File::SetCopyFailureHookForTesting({});
    // Puts the host's own string suite back for the next test, since some tests replace or
    // withdraw it.
    HostKit::InstallStringSuite();
    // A test that never opened a clip, such as the content state ones, still has instance 0 and
    // nothing to close.
    if (mInstance != 0) {
      std::uint64_t reference = 0;
      EXPECT_EQ(sPlugin->CloseFile(reference, mInstance), kResultNoError);
    }
    // Compared after the close, so strings the instance gives back on closing do not count as left
    // over.
    EXPECT_EQ(HostKit::LiveHostStrings(), mStrings);
  }

  static arimake::ClipOptions Small(std::uint32_t frames) {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = frames;
    return options;
  }

  std::vector<fs::path> MakeClip(std::uint32_t frames, const fs::path& folder) {
    return arimake::writeClip(Small(frames), folder);
  }

  // Opens the clip from `path` on this test's instance (making it the first time).
  Result Open(const fs::path& path) {
    // Kept in a member because the record holds just a pointer to the text, and because Copy later
    // names this path as its source.
    mPath = Wide(path);
    OpenFileRec record{};
    record.path = mPath.c_str();
    record.cacheId = 1;
    // Zero on the first call, which makes the plug-in create an instance; later calls hand the
    // same one back, so a second clip opens on the instance of the first.
    record.instance = mInstance;
    std::uint64_t reference = 0;
    const Result result = sPlugin->OpenFile(reference, record);
    // Taken over before the caller looks at the result, so that TearDown also closes an instance
    // that came with a failed open.
    mInstance = record.instance;
    return result;
  }

  // Fetches the report in two requests: size 0 asks for the length, then a buffer of exactly that
  // length receives the text. The string gets no extra byte, as the report is written without a
  // terminating zero.
  std::string Properties() {
    PropertiesRec record{};
    record.instance = mInstance;
    record.size = 0;
    EXPECT_EQ(sPlugin->GetProperties(record), kResultNoError);
    std::string text(static_cast<std::size_t>(+record.size), '\0');
    record.buffer = text.data();
    EXPECT_EQ(sPlugin->GetProperties(record), kResultNoError);
    return text;
  }

  const osptest::ScratchFolder mFolder{"osp-project"};
  std::u16string mPath;
  std::uint64_t mInstance = 0;
  std::int64_t mStrings = 0;
};

// ----- properties report

constexpr const char* kExpectedReport =
    "\n"
    "ARRIRAW Properties:\n"
    "-------------------------------------------------\n"
    "\n"
    "[Image Content Info]\n"
    "-------------------------------------------------\n"
    "White Balance (Kelvin) : 4300\n"
    "Green Tint Factor : 1\n"
    "White Balance Applied In Camera : True\n"
    "Exposure Index : 1280\n"
    "Black Level : 256\n"
    "Highlight Desaturation : True\n"
    "Target Color Space : \n"
    "Pixel Aspect Ratio (To Square) Correction Factor : 1.3\n"
    "Image Flip : Horizontal and Vertical\n"
    "\n"
    "[Camera Device Information]\n"
    "-------------------------------------------------\n"
    "Camera (Hardware) Revision : 769\n"
    "Camera (Firmware) Revision : 720898\n"
    "Camera Serial Number : 4711\n"
    "Camera ID : 65\n"
    "Camera Index (User specified) : 3\n";

// The black level, the two revisions, the serial number and the camera ID in the expected report
// are not set here; they come from the clip maker's defaults.
TEST_F(ProjectSupport, PropertiesReportByteForByteAndItsTwoRequests) {
  arimake::ClipOptions options = Small(2);
  options.whiteBalanceKelvin = 4300;
  options.greenTint = 1.0f;
  options.whiteBalanceApplied = true;
  options.exposureIndex = 1280;
  // The expected report has nothing after "Target Color Space : ", so this value pins down how a
  // number without a name is printed.
  options.targetColorSpace = 7;
  options.pixelAspectRatio = 1.3f;
  options.imageFlip = 3;
  options.cameraIndex = 3;
  const auto files = arimake::writeClip(options, mFolder.Path());
  {
    // The clip maker writes the highlight desaturation flag as 0 or 1; the report must treat any non-zero
    // word as set, so frame 0 gets a 2.
    std::fstream frame(files[0], std::ios::binary | std::ios::in | std::ios::out);
    // Written as single bytes, so the file's content does not depend on the byte order of the
    // machine running the test. Opening with in and out together keeps the rest of the frame; out
    // alone would empty it.
    const unsigned char two[4] = {2, 0, 0, 0};
    frame.seekp(184);
    frame.write(reinterpret_cast<const char*>(two), 4);
  }
  // The stream above has left its scope, so the changed flag is in the file before the plug-in
  // reads it.
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const std::string expected = kExpectedReport;
  const auto length = static_cast<std::int32_t>(expected.size());

  // The length request, then buffers one short and exactly long enough, with a guard byte behind them.
  PropertiesRec record{};
  record.instance = mInstance;
  record.size = 0;
  ASSERT_EQ(sPlugin->GetProperties(record), kResultNoError);
  // The unary plus hands EXPECT_EQ a temporary copy of the field, where the bare name would bind a
  // reference to it inside the record.
  EXPECT_EQ(+record.size, length);

  // One byte longer than the report. Filled with a character whose survival shows that nothing was
  // written.
  std::string buffer(expected.size() + 1, '#');
  record.buffer = buffer.data();
  // Neither a buffer one byte short nor a negative size is an error: both answer the needed length
  // and leave the buffer alone. The size is set again in each round because the request overwrites
  // it.
  for (std::int32_t size : {length - 1, -1}) {
    record.size = size;
    EXPECT_EQ(sPlugin->GetProperties(record), kResultNoError);
    EXPECT_EQ(+record.size, length);
    EXPECT_EQ(buffer, std::string(expected.size() + 1, '#'));
  }
  record.size = length;
  EXPECT_EQ(sPlugin->GetProperties(record), kResultNoError);
  EXPECT_EQ(+record.size, length);
  EXPECT_EQ(buffer.substr(0, expected.size()), expected);
  // Still the guard: at the exact length the text fills the buffer and no terminator follows it.
  EXPECT_EQ(buffer.back(), '#');

  // Built once: an open of another clip on the same instance does not change it.
  arimake::ClipOptions other = Small(1);
  other.clipName = "B002C003";
  // A report built anew from this clip would say 3200, so finding 4300 again below proves that the
  // first text was kept.
  other.whiteBalanceKelvin = 3200;
  const auto otherFiles = arimake::writeClip(other, mFolder / "other");
  ASSERT_EQ(Open(otherFiles[0]), kResultNoError);
  EXPECT_EQ(Properties(), expected);
}

// ----- content state

class ContentState : public ProjectSupport {
 protected:
  // The request's answer and the 37 bytes it wrote, behind a guard byte on either side.
  Result Ask(const fs::path& path, std::string& text) {
    const std::u16string wide = Wide(path);
    // The guard sits directly after the record in one object, so a write past the end of the
    // record lands in it and shows.
    struct {
      ContentStateRec record;
      char guard;
    } block;
    // Has to come before the path is set, as it overwrites the whole record. The pattern left in
    // stateText is how a failing request shows that it wrote nothing.
    std::memset(&block, '#', sizeof(block));
    block.record.path = wide.c_str();
    const Result result = sPlugin->GetContentState(block.record);
    // Assigned with an explicit length, since the text includes its terminating zero: 36
    // characters and the zero make 37.
    text.assign(block.record.stateText, sizeof(block.record.stateText));
    EXPECT_EQ(block.guard, '#');
    return result;
  }
  std::string State(const fs::path& path) {
    std::string text;
    EXPECT_EQ(Ask(path, text), kResultNoError);
    return text;
  }
};

// No clip is opened here: the request works from the path alone, without an instance.
TEST_F(ContentState, IsGuidTextTheSameFromEveryFrameOfAnUnchangedClip) {
  const auto files = MakeClip(3, mFolder.Path());
  const std::string state = State(files[0]);
  ASSERT_EQ(state.size(), 37u);
  EXPECT_EQ(state[36], '\0');
  for (std::size_t i = 0; i < 36; ++i) {
    SCOPED_TRACE(i);
    // The hyphens follow groups of 8, 4, 4 and 4 digits: 8, then 8 + 1 + 4 = 13, then 18 and 23,
    // which leaves 12 digits at the end.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(state[i], '-');
    } else {
      EXPECT_NE(std::string("0123456789abcdef").find(state[i]), std::string::npos);
    }
  }
  // Asked through another frame and then once more through the first, so the state depends neither
  // on the frame named nor on how often it is asked for.
  EXPECT_EQ(State(files[2]), state);
  EXPECT_EQ(State(files[0]), state);
}

TEST_F(ContentState, ChangesWhenAFrameIsTouchedOrGetsItsCompanion) {
  const auto files = MakeClip(3, mFolder.Path());
  const std::string before = State(files[1]);
  // Five seconds is more than the coarsest time stamps of common file systems, so the change is
  // not rounded away. The frame touched is not the one asked about, which shows that the state
  // covers the other frames too.
  fs::last_write_time(files[2], fs::last_write_time(files[2]) + std::chrono::seconds(5));
  const std::string touched = State(files[1]);
  EXPECT_NE(touched, before);
  // concat appends, giving a name that ends in .ari.xmp, where replace_extension would drop the
  // .ari. The temporary stream closes at the end of the statement, so the companion is on disk
  // before the next request.
  std::ofstream(fs::path(files[0]).concat(".xmp")) << "<x:xmpmeta/>";
  const std::string withCompanion = State(files[1]);
  EXPECT_NE(withCompanion, touched);
  EXPECT_NE(withCompanion, before);
  EXPECT_EQ(State(files[0]), withCompanion);
}

// Covers a file name that does not exist in a folder that does hold a clip, and an empty path.
TEST_F(ContentState, APathOfNoClipAnswers2AndWritesNothing) {
  MakeClip(1, mFolder.Path());
  std::string text;
  EXPECT_EQ(Ask(mFolder / "none_0000000.ari", text), kResultFileError);
  EXPECT_EQ(text, std::string(37, '#'));
  EXPECT_EQ(Ask(fs::path(), text), kResultFileError);
  EXPECT_EQ(text, std::string(37, '#'));
}

// ----- file names

class FileNames : public ProjectSupport {
 protected:
  // Fill byte for entries the plug-in must not write; IsUntouched looks for it in the whole entry.
  static constexpr std::uint8_t kUntouched = 0xAB;

  // The count goes both ways: the caller gives the number of entries it offers, and the value the
  // plug-in leaves there is kept in mCount. A count of 0 asks just for the number of frames.
  Result Ask(std::int32_t count, std::vector<HostStringEntry>& entries) {
    FileNamesRec record{};
    record.instance = mInstance;
    record.count = count;
    record.entries = entries.data();
    const Result result = sPlugin->GetFileNames(record);
    mCount = record.count;
    return result;
  }
  static std::vector<HostStringEntry> Fresh(std::size_t n) {
    HostStringEntry untouched;
    std::memset(untouched.bytes, kUntouched, sizeof(untouched.bytes));
    return std::vector<HostStringEntry>(n, untouched);
  }
  static bool IsUntouched(const HostStringEntry& entry) {
    for (std::uint8_t byte : entry.bytes) {
      if (byte != kUntouched) return false;
    }
    return true;
  }
  // The texts of the filled entries, which are released; the rest must be untouched.
  static std::vector<std::u16string> Take(std::vector<HostStringEntry>& entries, std::size_t filled) {
    std::vector<std::u16string> texts;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i < filled) {
        // The text is copied out before the entry is disposed of. Without the disposal the string
        // would still be live in TearDown and fail its count.
        texts.push_back(HostKit::StringEntryText(entries[i]));
        HostKit::DisposeStringEntry(entries[i]);
      } else {
        EXPECT_TRUE(IsUntouched(entries[i])) << "entry " << i;
      }
    }
    return texts;
  }
  static std::vector<std::u16string> Paths(const std::vector<fs::path>& files, std::size_t n) {
    std::vector<std::u16string> paths;
    for (std::size_t i = 0; i < n; ++i) paths.push_back(Wide(files[i]));
    return paths;
  }

  std::int32_t mCount = 0;
};

TEST_F(FileNames, CountThenEveryPathInFrameOrder) {
  const auto files = MakeClip(12, mFolder.Path());
  // Opened through the sixth frame, yet the list has to start at the first.
  ASSERT_EQ(Open(files[5]), kResultNoError);
  std::vector<HostStringEntry> none;
  ASSERT_EQ(Ask(0, none), kResultNoError);
  EXPECT_EQ(mCount, 12);
  // One entry more than the count given, so that a write past the twelfth is noticed by Take.
  auto entries = Fresh(13);
  EXPECT_EQ(Ask(12, entries), kResultNoError);
  EXPECT_EQ(mCount, 12);
  EXPECT_EQ(Take(entries, 12), Paths(files, 12));
}

// The host's array is as long as the count it gives: a clip with more frames fills no entry beyond it.
TEST_F(FileNames, ACountBelowTheClipsFramesFillsOnlyThatMany) {
  const auto files = MakeClip(4, mFolder.Path());
  ASSERT_EQ(Open(files[0]), kResultNoError);
  auto entries = Fresh(4);
  EXPECT_EQ(Ask(2, entries), kResultNoError);
  EXPECT_EQ(Take(entries, 2), Paths(files, 2));
  auto more = Fresh(2);
  // A negative count is no error and fills nothing; Take with 0 filled entries then checks that
  // both are untouched.
  EXPECT_EQ(Ask(-3, more), kResultNoError);
  Take(more, 0);
}

// Counts calls of the replacement below. It is a global because the suite holds a plain function
// pointer, which cannot carry a capture.
std::int32_t sFailingCalls = 0;
std::int32_t FailOnFourthName(const char16_t* text, HostStringEntry* entry) {
  // Three names succeed and the fourth fails with 7, a code the test can recognise in the
  // plug-in's answer.
  if (++sFailingCalls == 4) return 7;
  return HostKit::StringSuite()->AllocateFromUTF16(text, entry);
}

TEST_F(FileNames, AFailingStringOperationEndsTheListAtItsEntry) {
  const auto files = MakeClip(6, mFolder.Path());
  ASSERT_EQ(Open(files[0]), kResultNoError);
  // A copy of the real suite with one function exchanged, so the other operations keep working. It
  // is static because the host kit is given its address, and TearDown reinstalls the real suite
  // only after the test body's locals are gone.
  static StringSuite1 failing = *HostKit::StringSuite();
  failing.AllocateFromUTF16 = &FailOnFourthName;
  HostKit::OfferSuite(kStringSuite.name, kStringSuite.version, &failing);
  sFailingCalls = 0;
  auto entries = Fresh(6);
  // The string suite's own code comes back as the request's answer.
  EXPECT_EQ(Ask(6, entries), 7);
  // The fifth and sixth names were not tried after the failure.
  EXPECT_EQ(sFailingCalls, 4);
  // The three strings made before the failure stay in their entries for the host to release; the
  // failed entry and the ones behind it are untouched.
  EXPECT_EQ(Take(entries, 3), Paths(files, 3));
}

TEST_F(FileNames, WithoutTheStringSuiteTheListFailsButTheCountIsGiven) {
  const auto files = MakeClip(3, mFolder.Path());
  ASSERT_EQ(Open(files[0]), kResultNoError);
  // Withdrawn after the open, so the list request itself is what meets the missing suite.
  HostKit::WithdrawSuite(kStringSuite.name, kStringSuite.version);
  std::vector<HostStringEntry> none;
  // The count needs no strings, so it works without the suite.
  EXPECT_EQ(Ask(0, none), kResultNoError);
  EXPECT_EQ(mCount, 3);
  auto entries = Fresh(3);
  EXPECT_EQ(Ask(3, entries), kResultFailed);
  Take(entries, 0);
}

// ----- destination path and clip copy

class ClipCopy : public ProjectSupport {
 protected:
  // Asks for the destination path and turns the three possible outcomes into text: the path,
  // "(null)" for a cleared pointer, or "(untouched)" when the plug-in left the field as it was.
  Result Destination(const std::u16string& source, const std::u16string& destination, std::u16string& answer) {
    CopyPathRec record{};
    record.instance = mInstance;
    record.sourcePath = source.c_str();
    record.destinationPath = destination.c_str();
    // Only its address matters: finding the same pointer afterwards means that the answer was not
    // set.
    char16_t untouched = u'!';
    record.answerPath = &untouched;
    const Result result = sPlugin->GetCopyDestinationPath(record);
    char16_t* block = record.answerPath;
    if (block == &untouched) {
      answer = u"(untouched)";
    } else if (block == nullptr) {
      answer = u"(null)";
    } else {
      answer = block;
      // The block is exactly the text and its terminator in two-byte units: the 44 characters of
      // /transfer/day1/A001C002/A001C002_0000001.ari take 45 * 2 = 90 bytes.
      EXPECT_EQ(HostKit::HostMemoryFunctions()->size(block), static_cast<std::int32_t>((answer.size() + 1) * 2));
      // The answer comes from the host's memory functions and belongs to the caller, who has to
      // free it with the same ones.
      HostKit::HostMemoryFunctions()->dispose(block);
    }
    return result;
  }

  // Copies the clip last opened, so Open has to come first.
  Result Copy(const fs::path& destinationFolder, CopyProgressFunc progress, void* context) {
    // Just the folder part of this path counts; the copies keep the names of their source frames,
    // and no placeholder.ari appears.
    const std::u16string destination = Wide(destinationFolder / "placeholder.ari");
    CopyClipRec record{};
    record.instance = mInstance;
    record.sourcePath = mPath.c_str();
    record.destinationPath = destination.c_str();
    record.progress = progress;
    record.progressContext = context;
    return sPlugin->CopyClip(record);
  }

  // Expects the frames flagged in `which`, indexed by frame, to be in the folder byte for byte and
  // nothing else to be there.
  void ExpectCopied(const std::vector<fs::path>& files, const fs::path& folder, const std::vector<bool>& which) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!which[i]) continue;
      expected.push_back(files[i].filename().string());
      EXPECT_EQ(Bytes(folder / files[i].filename()), Bytes(files[i])) << files[i];
    }
    // Comparing the full list also catches leftovers such as partial or temporary files. The
    // expected names are in frame order, which has to match the sorted order of NamesIn.
    EXPECT_EQ(NamesIn(folder), expected);
  }
};

TEST_F(ClipCopy, DestinationPathPutsTheFileIntoAFolderNamedAfterTheClip) {
  const auto files = MakeClip(2, mFolder.Path());
  ASSERT_EQ(Open(files[0]), kResultNoError);
  std::u16string answer;
#if defined(_WIN32)
  EXPECT_EQ(Destination(u"D:\\card\\A001C002\\A001C002_0000001.ari", u"E:\\transfer\\day1\\old.ari", answer),
            kResultNoError);
  EXPECT_EQ(answer, u"E:\\transfer\\day1\\A001C002\\A001C002_0000001.ari");
#endif
  // The answer is the destination's folder, then the clip's name, then the source's file name; the
  // destination's own file name old.ari is dropped.
  EXPECT_EQ(Destination(u"/card/A001C002/A001C002_0000001.ari", u"/transfer/day1/old.ari", answer), kResultNoError);
  EXPECT_EQ(answer, u"/transfer/day1/A001C002/A001C002_0000001.ari");
  // A destination without a folder part leaves the answer relative, like the destination itself.
  EXPECT_EQ(Destination(u"A001C002_0000001.ari", u"old.ari", answer), kResultNoError);
#if defined(_WIN32)
  EXPECT_EQ(answer, u"A001C002\\A001C002_0000001.ari");
#else
  EXPECT_EQ(answer, u"A001C002/A001C002_0000001.ari");
#endif

  // With either path empty the request fails and leaves the answer pointer alone, so the host has
  // nothing to free.
  EXPECT_EQ(Destination(u"/card/A001C002_0000001.ari", u"", answer), kResultFailed);
  EXPECT_EQ(answer, u"(untouched)");
  EXPECT_EQ(Destination(u"", u"/transfer/old.ari", answer), kResultFailed);
  EXPECT_EQ(answer, u"(untouched)");
  // A source whose last part is no file name would put the answer outside the clip's folder.
  EXPECT_EQ(Destination(u"/card/A001C002/..", u"/transfer/day1/old.ari", answer), kResultFailed);
  EXPECT_EQ(answer, u"(untouched)");
}

// Failures injected into the host's file copy by source path: every frame is still tried, and the last
// failure with a listed code decides the answer.
TEST_F(ClipCopy, FailedCopiesAnswer21Or22OrNothingAndEveryFileIsTried) {
  // The clip gets a subfolder of its own, so the output folder next to it holds nothing but
  // copies.
  const auto files = MakeClip(4, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  struct Case {
    const char* what;
    std::map<int, BXT::Result> failures;  // frame index -> injected code
    Result answer;
  };
  // A code outside the ones the plug-in translates to 21 or 22.
  const BXT::Result kUnlisted = static_cast<BXT::Result>(0xA00F0001u);
  // An unreadable source counts as 21 and the target-side codes as 22. A later listed code
  // replaces an earlier one, so 21 at frame 1 and 22 at frame 3 give 22, while an unlisted code
  // after a listed one changes nothing.
  const std::vector<Case> cases = {
      {"source missing, then disk full", {{1, BXT::kCopySourceUnreadable}, {3, BXT::kCopyDiskFull}}, 22},
      {"disk full, then source missing", {{1, BXT::kCopyDiskFull}, {3, BXT::kCopySourceUnreadable}}, 21},
      {"listed, then unlisted", {{0, BXT::kCopySourceUnreadable}, {2, kUnlisted}}, 21},
      {"each target-side code", {{0, BXT::kCopyTargetUnwritable}}, 22},
      {"write failure", {{2, BXT::kCopyIOFailed}}, 22},
      {"not replaced", {{3, BXT::kCopyNotReplaced}}, 22},
      {"unlisted codes only", {{0, kUnlisted}, {1, BXT::kResultRawBufferFailed}, {2, BXT::kErrorIO}, {3, 0x1234}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = mFolder / "out";
    // Copies left by the case before would otherwise be taken for this one's.
    fs::remove_all(out);
    std::vector<std::u16string> tried;
    BXT::File::SetCopyFailureHookForTesting([&](const BXT::String& source) {
      // The number of calls so far serves as the frame index, which holds because the hook runs
      // once per file in frame order; the comparison of `tried` below confirms that.
      const auto index = static_cast<int>(tried.size());
      tried.push_back(source);
      const auto failure = c.failures.find(index);
      // Success from the hook injects nothing and lets the real copy go ahead.
      return failure == c.failures.end() ? BXT::kSuccess : failure->second;
    });
    EXPECT_EQ(Copy(out, nullptr, nullptr), c.answer);
    std::vector<std::u16string> all;
    for (const auto& file : files) all.push_back(Wide(file));
    // A failure does not end the loop: the frames after it are tried too, in order.
    EXPECT_EQ(tried, all);
    std::vector<bool> copied(files.size(), true);
    // A frame whose copy failed must leave no file under its name.
    for (const auto& [index, code] : c.failures) copied[static_cast<std::size_t>(index)] = false;
    ExpectCopied(files, out, copied);
  }
}

// Joins two callbacks: the copy hook notes which file starts, and the progress function files its
// reports under that one. WatchCopies therefore has to run before the copy.
struct ProgressLog {
  std::vector<std::u16string> sources;  // the file being copied, as the copy hook last saw it
  struct Call {
    std::size_t file;
    std::int32_t progress;
    std::int32_t range;
  };
  std::vector<Call> calls;
  // Far above the range of 1000, so by default no report asks for a stop.
  std::int32_t stopAbove = 1000000;  // answer non-zero for progress above this
  static std::int32_t Report(std::int32_t progress, std::int32_t range, void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    // The hook has already added the current file when its first report arrives, so the last index
    // is the file in progress.
    log->calls.push_back({log->sources.size() - 1, progress, range});
    // Strictly above: with a limit of 250 a report of exactly 250 goes on, and with -1 even the
    // first report of 0 stops.
    return progress > log->stopAbove ? 1 : 0;
  }
  // Notes the source of every file copy from now on (the fixture removes the hook after the test).
  void WatchCopies() {
    // The hook keeps this object's address, so the log must stay in place for as long as files are
    // copied.
    BXT::File::SetCopyFailureHookForTesting([this](const BXT::String& source) {
      sources.push_back(source);
      return BXT::kSuccess;
    });
  }
};

TEST_F(ClipCopy, ProgressIsThousandthsOfTheWholeClip) {
  const auto files = MakeClip(4, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  ProgressLog log;
  log.WatchCopies();
  EXPECT_EQ(Copy(mFolder / "out", &ProgressLog::Report, &log), kResultNoError);
  ExpectCopied(files, mFolder / "out", {true, true, true, true});
  ASSERT_FALSE(log.calls.empty());
  // Grouped by file to check where each one's share begins and ends: with four frames a file is
  // worth 250 thousandths, so the third starts at 2 * 250 = 500.
  std::map<std::size_t, std::vector<std::int32_t>> byFile;
  for (const auto& call : log.calls) {
    EXPECT_EQ(call.range, 1000);
    byFile[call.file].push_back(call.progress);
  }
  ASSERT_EQ(byFile.size(), 4u);
  EXPECT_EQ(byFile[0].front(), 0);
  EXPECT_EQ(byFile[2].front(), 500);  // fraction 0 of the third file
  EXPECT_EQ(byFile[3].back(), 1000);  // fraction 1 of the fourth
  // Progress may repeat a value, as where one file ends and the next begins, but never goes back.
  for (std::size_t i = 1; i < log.calls.size(); ++i) EXPECT_LE(log.calls[i - 1].progress, log.calls[i].progress);
}

// The host's progress function answering non-zero stops the file being copied: what was finished stays,
// nothing half written is left, under the final name or any other.
// A stop from the host ends the copy at the file in progress: the answer is the cancellation, never success;
// the files before it stay whole, nothing of it is left, and no later file is tried.
TEST_F(ClipCopy, ANonZeroProgressAnswerCancelsAtOnceWithoutPartialFiles) {
  const auto files = MakeClip(4, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  ProgressLog log;
  log.WatchCopies();
  log.stopAbove = 250;  // the first file ends at 250; the second is stopped at its end
  EXPECT_EQ(Copy(mFolder / "out", &ProgressLog::Report, &log), kResultCopyCancelled);
  ExpectCopied(files, mFolder / "out", {true, false, false, false});
  // The second file was started and stopped; the third and fourth never reached the copy.
  EXPECT_EQ(log.sources.size(), 2u);

  // Assigning a new log clears the lists and the limit but keeps the object's address.
  log = ProgressLog();
  log.WatchCopies();
  // The very first report, 0, is above this limit, so the copy stops in its first file.
  log.stopAbove = -1;
  EXPECT_EQ(Copy(mFolder / "out2", &ProgressLog::Report, &log), kResultCopyCancelled);
  // Holds whether or not the folder was created, since NamesIn gives an empty list for a missing
  // one.
  EXPECT_TRUE(NamesIn(mFolder / "out2").empty());
  EXPECT_EQ(log.sources.size(), 1u);
  EXPECT_NE(kResultCopyCancelled, kResultNoError);
}

TEST_F(ClipCopy, WithoutAProgressFunctionTheClipIsStillCopied) {
  const auto files = MakeClip(3, mFolder / "clip");
  // Opened through the middle frame; the copy still takes in the whole clip, including the frame
  // before it.
  ASSERT_EQ(Open(files[1]), kResultNoError);
  // Neither folder level exists yet, so the copy has to create both.
  EXPECT_EQ(Copy(mFolder / "new" / "deeper", nullptr, nullptr), kResultNoError);
  ExpectCopied(files, mFolder / "new" / "deeper", {true, true, true});
}

// A destination that cannot be written (a file stands where its folder should be): every copy fails on the
// target side, and the source clip is whole.
TEST_F(ClipCopy, AnUnwritableDestinationAnswers22AndKeepsTheSource) {
  const auto files = MakeClip(3, mFolder / "clip");
  std::vector<std::vector<char>> before;
  for (const auto& file : files) before.push_back(Bytes(file));
  ASSERT_EQ(Open(files[0]), kResultNoError);
  // A regular file with the folder's name: no directory can be made there and no frame can be
  // written below it.
  std::ofstream(mFolder / "blocker") << "x";
  EXPECT_EQ(Copy(mFolder / "blocker", nullptr, nullptr), kResultCopyError22);
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Bytes(files[i]), before[i]);
  // The file in the way is neither replaced nor changed.
  EXPECT_EQ(Bytes(mFolder / "blocker"), std::vector<char>{'x'});
}

TEST_F(ClipCopy, MissingPathsAnswer5AndCopyNothing) {
  const auto files = MakeClip(1, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const std::u16string destination = Wide(mFolder / "out" / "x.ari");
  const std::u16string empty;
  CopyClipRec record{};
  record.instance = mInstance;
  // An empty source text and, further down, a null destination are both refused, while the other
  // path is valid in each case.
  record.sourcePath = empty.c_str();
  record.destinationPath = destination.c_str();
  EXPECT_EQ(sPlugin->CopyClip(record), kResultFailed);
  record.sourcePath = mPath.c_str();
  record.destinationPath = nullptr;
  EXPECT_EQ(sPlugin->CopyClip(record), kResultFailed);
  // The refusal comes before anything is created, so not even the destination folder exists.
  EXPECT_FALSE(fs::exists(mFolder / "out"));
}

}  // namespace
