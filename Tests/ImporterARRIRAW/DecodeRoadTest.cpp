// The road of a frame through the built plug-in, as the host drives it: open, clip information, timecode,
// default settings, frame sizes and the synchronous import, with clips made by the clip maker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#if defined(_WIN32)
#define PSAPI_VERSION 2  // GetProcessMemoryInfo from kernel32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <ArriClipWriter.h>
#include <BXTFoundation/File.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <TestSupport/ScratchFolder.h>

#include "BuiltPlugin.h"

namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

using builtplugin::Wide;

// The record as the host holds it: 32 opaque bytes, each field where the importer's table of fields puts it.
struct Settings {
  unsigned char bytes[kSourceSettingsRecordSize] = {};

  template <typename T>
  T Get(std::string_view field) const {
    return ReadAt<T>(bytes, Offset<T>(field));
  }
  template <typename T>
  void Set(std::string_view field, T value) {
    WriteAt(bytes, Offset<T>(field), value);
  }

 private:
  // The field's offset, once its size is seen to be T's.
  template <typename T>
  static std::size_t Offset(std::string_view name) {
    for (const SettingsField& field : kSourceSettingsFields) {
      if (field.name != name) continue;
      EXPECT_EQ(SettingsFieldSize(field.kind), sizeof(T)) << name;
      return field.offset;
    }
    ADD_FAILURE() << "no settings field " << name;
    return 0;
  }
};
static_assert(sizeof(Settings) == kSourceSettingsRecordSize);

class DecodeRoad : public builtplugin::Suite {
 protected:
  void SetUp() override { HostKit::ClearFrameCache(); }
  void TearDown() override {
    if (mInstance != 0) {
      std::uint64_t reference = 0;
      EXPECT_EQ(sPlugin->CloseFile(reference, mInstance), kResultNoError);
    }
  }

  // The returned paths are in frame order: files[1] holds frame 1, which the tests that delete or
  // measure a single frame rely on.
  std::vector<fs::path> MakeClip(const arimake::ClipOptions& options, const fs::path& folder) {
    return arimake::writeClip(options, folder);
  }

  static arimake::ClipOptions Small(std::uint32_t frames) {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = frames;
    return options;
  }

  // Opens the clip from `path` as the host does; returns the open's answer.
  Result Open(const fs::path& path, std::int32_t cacheId = 1) {
    // Held in a member because the record carries only a pointer to the text; it stays valid until
    // the next Open.
    mPath = Wide(path);
    OpenFileRec record{};
    record.path = mPath.c_str();
    record.cacheId = static_cast<std::uint32_t>(cacheId);
    // The current instance goes in and the plug-in's answer comes back through the same field, so
    // a second Open without a close hands over the instance of the first.
    record.instance = mInstance;
    // Cleared so that a reference from an earlier open cannot pass for this one's. The result
    // alone does not tell whether the clip is usable: a version 2 header answers kResultNoError
    // with reference 0.
    mFileReference = 0;
    const Result result = sPlugin->OpenFile(mFileReference, record);
    mInstance = record.instance;
    return result;
  }

  // The record goes both ways: a settings pointer already in it is examined by the plug-in and
  // either kept or replaced, so callers start from a zeroed record to get defaults.
  Result ClipInfo(ClipInfoRec& record) {
    record.instance = mInstance;
    return sPlugin->GetClipInfo(record);
  }

  // Imports the frame at `time` with `width` as the requested width.
  Result Import(std::int64_t time, std::int32_t width, const Settings& settings, VPixHandle& frame) {
    // Only the width makes the request; the height stays 0 and the tests expect the plug-in to
    // derive it from the clip.
    FrameFormatRec format{width, 0, kDecoderPixelFormat};
    ImportImageRec record{};
    record.instance = mInstance;
    record.time = time;
    record.format = &format;
    record.outFrame = &frame;
    record.settings = const_cast<Settings*>(&settings);
    return sPlugin->ImportImage(record);
  }

  // Asks for clip information with no settings in the record, which makes the plug-in allocate a
  // default one. Needs an open instance.
  Settings DefaultSettings() {
    auto record = std::make_unique<ClipInfoRec>();
    std::memset(record.get(), 0, sizeof(ClipInfoRec));
    EXPECT_EQ(ClipInfo(*record), kResultNoError);
    Settings settings;
    std::memcpy(&settings, record->settings, sizeof(settings));
    // The block comes from the host's memory functions and belongs to the caller after the call,
    // so it goes back the same way once its bytes are copied.
    HostKit::HostMemoryFunctions()->dispose(record->settings);
    return settings;
  }

  const osptest::ScratchFolder mFolder{"osp-decode"};
  std::u16string mPath;
  // Zero while no clip is open; TearDown closes whatever else it finds here.
  std::uint64_t mInstance = 0;
  // What the last open reported: 1 for a clip that can be decoded, 0 for one that was refused.
  std::uint64_t mFileReference = 0;
};

// A zero-terminated UTF-16 text in a packed record, which may sit at an odd offset.
std::u16string TextAt(const void* field, std::size_t units) {
  // `units` counts UTF-16 units, not bytes. The bytes are copied because reading char16_t directly
  // from an odd address is undefined.
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), field, units * sizeof(char16_t));
  // Without a terminator find returns npos, and substr then keeps the full field.
  return text.substr(0, text.find(u'\0'));
}

// The handle is a pointer to a pointer to the frame record, hence the double step; right and
// bottom are exclusive.
std::int32_t Width(VPixHandle frame) { return (*frame)->right - (*frame)->left; }
std::int32_t Height(VPixHandle frame) { return (*frame)->bottom - (*frame)->top; }

TEST_F(DecodeRoad, OpensFromAnyFrameAlsoInAFolderWithANonAsciiName) {
  const auto files = MakeClip(Small(3), mFolder / "Düsseldorf_日本");
  // The first and the last file must both lead to the same sequence. The second pass opens while
  // the first instance is still held.
  for (const fs::path& file : {files[0], files[2]}) {
    EXPECT_EQ(Open(file), kResultNoError);
    EXPECT_EQ(mFileReference, 1u);
    EXPECT_NE(mInstance, 0u);
  }
}

TEST_F(DecodeRoad, APathInNoSequenceAnswers2AndLeavesNoInstance) {
  EXPECT_EQ(Open(mFolder / "nothing_here.ari"), kResultFileError);
  EXPECT_EQ(mInstance, 0u);
}

TEST_F(DecodeRoad, ClipInformation) {
  auto options = Small(100);
  options.timecodeUserBits = {1, 0, 2, 0, 3, 0, 4, 0};
  options.startTimecode = 0x10203024;
  options.dropFrame = true;
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);

  auto record = std::make_unique<ClipInfoRec>();
  std::memset(record.get(), 0, sizeof(ClipInfoRec));
  ASSERT_EQ(ClipInfo(*record), kResultNoError);
  EXPECT_EQ(+record->width, options.geometry.activeWidth);
  EXPECT_EQ(+record->height, options.geometry.activeHeight);
  EXPECT_EQ(+record->rateValue, 25000u);
  EXPECT_EQ(+record->rateScale, 1000u);
  EXPECT_EQ(+record->duration, 100000u);
  EXPECT_EQ(TextAt(record->displayName, 256), u"A001C002");
  EXPECT_EQ(TextAt(record->settingsEffectName, 256), u"ZK.DRVN ARRIRAW.SourceSettings");
  ASSERT_NE(static_cast<void*>(record->settings), nullptr);
  Settings defaults;
  std::memcpy(&defaults, record->settings, sizeof(defaults));
  EXPECT_EQ(defaults.Get<std::uint32_t>("tag"), 8u);
  EXPECT_EQ(defaults.Get<std::int32_t>("exposureIndex"), 800);
  EXPECT_DOUBLE_EQ(defaults.Get<double>("correlatedColorTemperature"), 5600.0);

  // A record of ours is kept byte for byte; a foreign one is replaced by the defaults.
  void* ours = record->settings;
  static_cast<Settings*>(ours)->Set<std::int32_t>("exposureIndex", 1600);
  ASSERT_EQ(ClipInfo(*record), kResultNoError);
  EXPECT_EQ(static_cast<void*>(record->settings), ours);
  EXPECT_EQ(static_cast<Settings*>(ours)->Get<std::int32_t>("exposureIndex"), 1600);
  static_cast<Settings*>(ours)->Set<std::uint32_t>("tag", 7);
  // The foreign record goes back to the host: the host holds as many blocks as before, the new record
  // among them.
  const std::int64_t liveBlocks = HostKit::LiveHostBlocks();
  ASSERT_EQ(ClipInfo(*record), kResultNoError);
  EXPECT_EQ(HostKit::LiveHostBlocks(), liveBlocks);
  ASSERT_NE(static_cast<void*>(record->settings), nullptr);
  EXPECT_EQ(std::memcmp(record->settings, &defaults, sizeof(defaults)), 0);
  HostKit::HostMemoryFunctions()->dispose(record->settings);

  TimecodeRec timecode{};
  timecode.instance = mInstance;
  ASSERT_EQ(sPlugin->GetTimecode(timecode), kResultNoError);
  EXPECT_STREQ(timecode.timecode, "10;20;30;24");
  EXPECT_STREQ(timecode.timecodeCopy, "10;20;30;24");
  EXPECT_EQ(std::memcmp(timecode.extra, options.timecodeUserBits.data(), 8), 0);
}

TEST_F(DecodeRoad, DefaultSettingsForAPathWithoutAnOpenClip) {
  for (std::uint32_t targetColorSpace : {0u, 1u}) {
    auto options = Small(1);
    options.targetColorSpace = targetColorSpace;
    const auto files = MakeClip(options, mFolder / std::to_string(targetColorSpace));
    const std::u16string path = Wide(files[0]);
    SettingsQueryRec query{};
    query.path = path.c_str();
    unsigned char buffer[33];
    std::memset(buffer, 0xEE, sizeof(buffer));
    unsigned char* output = buffer;
    EXPECT_EQ(sPlugin->GetDefaultSettings(query, reinterpret_cast<void**>(&output)), kResultNoError);
    EXPECT_EQ(buffer[32], targetColorSpace == 0 ? 1 : 0);
    Settings settings;
    std::memcpy(&settings, buffer, 32);
    EXPECT_EQ(settings.Get<std::uint32_t>("tag"), 8u);
    EXPECT_EQ(settings.Get<std::uint32_t>("colorEncoding"), targetColorSpace == 0 ? 1u : 0u);
  }
}

// A camera may record an exposure index, white balance or tint that the development refuses; the clip's
// pixels are intact all the same. The defaults come into the accepted range, every frame decodes, and the
// properties report still shows what the camera recorded.
TEST_F(DecodeRoad, RecordedDevelopmentOutsideTheAcceptedRangeStillDecodes) {
  struct Case {
    const char* what;
    std::uint32_t exposureIndex, kelvin;
    float tint;
    std::int32_t defaultExposureIndex;
    double defaultKelvin, defaultTint;
    const char* reported;
  };
  const Case cases[] = {
      {"EI 40", 40, 5600, 0.0f, 50, 5600.0, 0.0, "Exposure Index : 40\n"},
      {"EI 6400", 6400, 5600, 0.0f, 3200, 5600.0, 0.0, "Exposure Index : 6400\n"},
      {"1800 K", 800, 1800, 0.0f, 800, 2000.0, 0.0, "1800"},
      {"12000 K", 800, 12000, 0.0f, 800, 11000.0, 0.0, "12000"},
      {"tint 100", 800, 5600, 100.0f, 800, 5600.0, 12.0, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arimake::ClipOptions options = Small(2);
    options.exposureIndex = c.exposureIndex;
    options.whiteBalanceKelvin = c.kelvin;
    options.greenTint = c.tint;
    const fs::path folder = mFolder / c.what;
    const auto files = MakeClip(options, folder);
    ASSERT_EQ(Open(files[0]), kResultNoError);
    EXPECT_EQ(mFileReference, 1u);
    const Settings settings = DefaultSettings();
    EXPECT_EQ(settings.Get<std::int32_t>("exposureIndex"), c.defaultExposureIndex);
    EXPECT_EQ(settings.Get<double>("correlatedColorTemperature"), c.defaultKelvin);
    EXPECT_EQ(settings.Get<double>("greenMagentaTint"), c.defaultTint);
    for (std::int64_t frameIndex : {0, 1}) {
      VPixHandle frame = nullptr;
      ASSERT_EQ(Import(frameIndex * 10160640000, 184, settings, frame), kResultNoError);
      EXPECT_EQ(Width(frame), 184);
      HostKit::VPixSuite()->ReleaseBuffer(frame);
    }
    PropertiesRec properties{};
    properties.instance = mInstance;
    ASSERT_EQ(sPlugin->GetProperties(properties), kResultNoError);
    std::string report(static_cast<std::size_t>(properties.size), '\0');
    properties.buffer = report.data();
    ASSERT_EQ(sPlugin->GetProperties(properties), kResultNoError);
    EXPECT_NE(report.find(c.reported), std::string::npos) << report;
    std::uint64_t reference = 0;
    EXPECT_EQ(sPlugin->CloseFile(reference, mInstance), kResultNoError);
    mInstance = 0;
  }
}

// The most memory the process has held at once.
std::uint64_t PeakResidentBytes() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  // The API needs the structure's size filled in before the call.
  counters.cb = sizeof(counters);
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kibibytes.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

// A valid frame padded to 4000 MB (a sparse file, so the disk holds only the frame): the clip opens and
// decodes, and what it costs in memory is the frame's bytes, not the file's.
TEST_F(DecodeRoad, AFramePaddedFarPastItsDataCostsOnlyTheFramesBytes) {
  const auto files = MakeClip(Small(2), mFolder.Path());
  const auto frameBytes = fs::file_size(files[1]);
  for (const auto& file : files) fs::resize_file(file, std::uint64_t{4000} << 20);
  const std::uint64_t peakBefore = PeakResidentBytes();
  ASSERT_EQ(Open(files[0]), kResultNoError);
  EXPECT_EQ(mFileReference, 1u);
  const Settings settings = DefaultSettings();
  for (std::int64_t frameIndex : {0, 1}) {
    VPixHandle frame = nullptr;
    ASSERT_EQ(Import(frameIndex * 10160640000, 184, settings, frame), kResultNoError);
    HostKit::VPixSuite()->ReleaseBuffer(frame);
  }
  const std::uint64_t peakAfter = PeakResidentBytes();
  EXPECT_LT(peakAfter - peakBefore, std::uint64_t{256} << 20) << "a " << frameBytes << "-byte frame";
}

// What the host hands in is read no further than the host says it goes: a settings record of any length on
// the import, a settings block of any size at clip information. Each block is exactly as long as the host
// says, so that the sanitizers see any read past it.
TEST_F(DecodeRoad, SettingsRecordsAndHostBlocksAreReadNoFurtherThanTheyGo) {
  const auto options = Small(1);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings defaults = DefaultSettings();
  ImporterAPI::HostMemoryFuncs* memory = HostKit::HostMemoryFunctions();
  const auto block = [&](std::int32_t bytes) {
    void* made = memory->allocate(bytes);
    std::memcpy(made, &defaults, static_cast<std::size_t>(std::min<std::int32_t>(bytes, sizeof defaults)));
    return made;
  };
  const std::int32_t width = static_cast<std::int32_t>(options.geometry.activeWidth);
  const auto import = [&](void* settings, std::int32_t length) {
    FrameFormatRec format{width, 0, kDecoderPixelFormat};
    VPixHandle frame = nullptr;
    ImportImageRec record{};
    record.instance = mInstance;
    record.format = &format;
    record.outFrame = &frame;
    record.settings = settings;
    record.settingsLength = length;
    const bool whole = length == 0 || length >= 32;
    EXPECT_EQ(sPlugin->ImportImage(record), whole ? kResultNoError : kResultFailed);
    EXPECT_EQ(frame != nullptr, whole);
    if (frame != nullptr) HostKit::VPixSuite()->ReleaseBuffer(frame);
  };
  for (std::int32_t length = 0; length <= 64; ++length) {
    SCOPED_TRACE(length);
    // A length of 0 is a host that does not fill the field on this road; it holds a whole record.
    void* settings = block(length == 0 ? 32 : length);
    import(settings, length);
    memory->dispose(settings);
    // The length decides, not what lies past it: a whole record the host says is shorter is refused too.
    Settings whole = defaults;
    import(&whole, length);
  }
  for (std::int32_t size = 1; size <= 64; ++size) {
    SCOPED_TRACE(size);
    void* settings = block(size);
    // Four bytes and more start with our tag: only the host's size tells a record from a foreign block.
    auto record = std::make_unique<ClipInfoRec>();
    std::memset(record.get(), 0, sizeof(ClipInfoRec));
    record->settings = settings;
    const std::int64_t liveBlocks = HostKit::LiveHostBlocks();
    ASSERT_EQ(ClipInfo(*record), kResultNoError);
    EXPECT_EQ(HostKit::LiveHostBlocks(), liveBlocks) << "a foreign block goes back to the host";
    if (size >= 32) {
      EXPECT_EQ(static_cast<void*>(record->settings), settings);
      EXPECT_EQ(memory->size(record->settings), size);
    } else {
      EXPECT_EQ(memory->size(record->settings), 32);
      EXPECT_EQ(std::memcmp(record->settings, &defaults, sizeof defaults), 0);
    }
    memory->dispose(record->settings);
  }
}

// The host is answered the size it asked for and the clip reported, whether it caches frames or not.
TEST_F(DecodeRoad, AClipOpenedWithoutCachingImportsAtTheActiveSize) {
  const auto options = Small(1);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0], -1), kResultNoError);
  const Settings settings = DefaultSettings();
  const auto aw = static_cast<std::int32_t>(options.geometry.activeWidth);
  const auto ah = static_cast<std::int32_t>(options.geometry.activeHeight);
  for (std::int32_t divisor : {1, 2}) {
    SCOPED_TRACE(divisor);
    VPixHandle frame = nullptr;
    ASSERT_EQ(Import(0, aw / divisor, settings, frame), kResultNoError);
    EXPECT_EQ(Width(frame), aw / divisor);
    EXPECT_EQ(Height(frame), ah / divisor);
    HostKit::VPixSuite()->ReleaseBuffer(frame);
  }
  EXPECT_EQ(HostKit::GetFrameCacheStats().frames, 0u) << "nothing enters the cache";
}

TEST_F(DecodeRoad, FrameSizes) {
  const auto files = MakeClip(Small(1), mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  // Binding a reference to a member of the temporary keeps the whole options object alive until
  // the end of the test.
  const auto& g = Small(1).geometry;
  for (std::uint32_t index : {0u, 1u, 2u}) {
    FrameSizeRec record{};
    record.instance = mInstance;
    record.index = index;
    // A marker value: it must be overwritten for a valid index and survive a refused one.
    record.width = record.height = 77;
    const Result result = sPlugin->GetFrameSize(record);
    if (index < 2) {
      EXPECT_EQ(result, kResultFrameSizeGiven);
      // The sizes offered are those of the whole sensor, not of the active image: index 0 is full
      // size, index 1 half. Index 2 ends the list.
      EXPECT_EQ(record.width, g.width / (index + 1));
      EXPECT_EQ(record.height, g.height / (index + 1));
    } else {
      EXPECT_EQ(result, kResultUnsupported);
      EXPECT_EQ(record.width, 77u);
    }
  }
}

TEST_F(DecodeRoad, ImportsFramesByTimeAtFullAndHalfSizeCroppedAndOpaque) {
  const auto options = Small(4);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  const auto& g = options.geometry;
  const std::int64_t ticksPerFrame = 10160640000;
  struct Case {
    std::int64_t time;
    std::int32_t width;
    std::int32_t expectedWidth;
    std::int32_t expectedHeight;
  };
  // The cases cover full size, half size, a width one pixel short, which still gives the full
  // picture, and a time 1000 frames in, which must still answer although the clip has only 4.
  const std::int32_t aw = static_cast<std::int32_t>(g.activeWidth), ah = static_cast<std::int32_t>(g.activeHeight);
  for (const Case& c : {Case{0, aw, aw, ah}, Case{ticksPerFrame * 2, aw / 2, aw / 2, ah / 2},
                        Case{ticksPerFrame * 3, aw - 1, aw, ah}, Case{ticksPerFrame * 1000, aw, aw, ah}}) {
    VPixHandle frame = nullptr;
    ASSERT_EQ(Import(c.time, c.width, settings, frame), kResultNoError) << c.time;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Width(frame), c.expectedWidth);
    EXPECT_EQ(Height(frame), c.expectedHeight);
    char* base = nullptr;
    ASSERT_EQ(HostKit::VPixSuite()->GetPixelAddress(frame, 2, &base), 0);
    const std::int32_t rowBytes = (*frame)->rowBytes;
    for (std::int32_t y = 0; y < Height(frame); ++y) {
      // Rows are stepped by rowBytes, since a row may be longer than its pixels; the offset is
      // computed in ptrdiff_t so that it cannot overflow 32 bits.
      const auto* row = reinterpret_cast<const std::uint16_t*>(base + static_cast<std::ptrdiff_t>(y) * rowBytes);
      for (std::int32_t x = 0; x < Width(frame); ++x) {
        // Four 16-bit samples per pixel with alpha last; 32768 is fully opaque. ASSERT stops at
        // the first bad pixel instead of reporting thousands.
        ASSERT_EQ(row[4 * x + 3], 32768) << x << "," << y;
        ASSERT_LE(row[4 * x], 32768);
      }
    }
    HostKit::VPixSuite()->ReleaseBuffer(frame);
  }
}

// Which frame of the clip a picture shows: the one whose moving square stands out in it. The picture is the
// active image, `left` and `top` its place on the sensor.
std::uint32_t FrameShownBy(VPixHandle frame, const arimake::Geometry& g, std::uint32_t frames, int left, int top) {
  char* base = nullptr;
  EXPECT_EQ(HostKit::VPixSuite()->GetPixelAddress(frame, 2, &base), 0);
  const std::int32_t rowBytes = (*frame)->rowBytes;
  const std::int32_t height = Height(frame);
  const auto green = [&](int x, int y) {  // sensor coordinates; rows are stored bottom-up
    const auto* row =
        reinterpret_cast<const std::uint16_t*>(base + static_cast<std::ptrdiff_t>(height - 1 - (y - top)) * rowBytes);
    return row[4 * (x - left) + 1];
  };
  std::vector<double> means;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const arimake::PixelRect r = arimake::movingSquareRect(g, f);
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) sum += green(x, y);
    }
    means.push_back(sum / ((r.x1 - r.x0) * (r.y1 - r.y0)));
  }
  std::vector<double> sorted = means;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const auto outlier = std::max_element(means.begin(), means.end(), [median](double a, double b) {
    return std::abs(a - median) < std::abs(b - median);
  });
  return static_cast<std::uint32_t>(outlier - means.begin());
}

TEST_F(DecodeRoad, AnImportShowsTheFrameAskedFor) {
  const auto options = Small(5);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  const auto& g = options.geometry;
  const int left = static_cast<int>(g.width - g.activeWidth) / 2;
  const int top = static_cast<int>(g.height - g.activeHeight) / 2;
  const std::int64_t ticksPerFrame = 10160640000;
  for (std::uint32_t index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    VPixHandle frame = nullptr;
    // Half a frame in, so that the time falls inside the frame whatever the rounding.
    ASSERT_EQ(Import(ticksPerFrame * index + ticksPerFrame / 2, static_cast<std::int32_t>(g.activeWidth), settings,
                     frame),
              kResultNoError);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(FrameShownBy(frame, g, 5, left, top), index);
    HostKit::VPixSuite()->ReleaseBuffer(frame);
  }
}

// A header older than version 3 is refused: the open gives no file reference and no frame decodes.
TEST_F(DecodeRoad, AHeaderBelowVersion3OpensNothingToDecode) {
  for (std::uint32_t version : {2u, 3u}) {
    SCOPED_TRACE(version);
    auto options = Small(1);
    options.headerVersion = version;
    const auto files = MakeClip(options, mFolder / std::to_string(version));
    mInstance = 0;
    // The open answers without error for both versions; only the file reference tells them apart.
    ASSERT_EQ(Open(files[0]), kResultNoError);
    EXPECT_EQ(mFileReference, version >= 3 ? 1u : 0u);
    // Default settings are still given for the refused version, so the import below fails because
    // of the clip and not for want of settings.
    const Settings settings = DefaultSettings();
    VPixHandle frame = nullptr;
    EXPECT_EQ(Import(0, static_cast<std::int32_t>(options.geometry.activeWidth), settings, frame),
              version >= 3 ? kResultNoError : kResultFailed);
    if (frame != nullptr) HostKit::VPixSuite()->ReleaseBuffer(frame);
    std::uint64_t reference = 0;
    EXPECT_EQ(sPlugin->CloseFile(reference, mInstance), kResultNoError);
    mInstance = 0;
  }
}

#if !defined(_WIN32)
// A host that ends the process with a clip open and the plug-in still loaded: the exit-time destructors of
// the plug-in and of the libraries it imports run in whatever order, and nothing in them touches what is
// already gone (the sanitizer builds check).
TEST_F(DecodeRoad, ExitingWithThePluginLoadedIsClean) {
  // In this style the child process starts the test binary again and runs this test from the
  // beginning, so it loads its own plug-in and makes the clip itself before the exit statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto files = MakeClip(Small(2), mFolder / "clip");
  // The child leaves through std::exit, which runs the static destructors but not TearDown, so the
  // clip is still open then. A failed open leaves with 3 through _Exit, which skips the
  // destructors and cannot be mistaken for success.
  EXPECT_EXIT(
      {
        if (Open(files[0]) != kResultNoError) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(DecodeRoad, RefusedRequestsAnswer5) {
  const auto options = Small(2);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  VPixHandle frame = nullptr;
  // Widths that give no usable scale divisor.
  EXPECT_EQ(Import(0, 0, settings, frame), kResultFailed);
  EXPECT_EQ(Import(0, static_cast<std::int32_t>(options.geometry.activeWidth) + 1, settings, frame), kResultFailed);
  EXPECT_EQ(Import(0, static_cast<std::int32_t>(options.geometry.activeWidth) / 3, settings, frame), kResultFailed);
  // A frame file deleted after the open.
  fs::remove(files[1]);
  EXPECT_EQ(Import(10160640000, static_cast<std::int32_t>(options.geometry.activeWidth), settings, frame),
            kResultFailed);
  EXPECT_EQ(frame, nullptr);
}

TEST_F(DecodeRoad, ASecondDecodeComesFromTheCache) {
  const auto options = Small(1);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  const auto width = static_cast<std::int32_t>(options.geometry.activeWidth);
  VPixHandle first = nullptr, second = nullptr;
  ASSERT_EQ(Import(0, width, settings, first), kResultNoError);
  const auto before = HostKit::GetFrameCacheStats();
  ASSERT_EQ(Import(0, width, settings, second), kResultNoError);
  const auto after = HostKit::GetFrameCacheStats();
  EXPECT_EQ(after.hits, before.hits + 1);
  EXPECT_EQ(after.additions, before.additions);
  // The settings are part of the key: another exposure index decodes anew.
  Settings brighter = settings;
  brighter.Set<std::int32_t>("exposureIndex", 1600);
  VPixHandle third = nullptr;
  ASSERT_EQ(Import(0, width, brighter, third), kResultNoError);
  EXPECT_EQ(HostKit::GetFrameCacheStats().additions, after.additions + 1);
  for (VPixHandle f : {first, second, third}) HostKit::VPixSuite()->ReleaseBuffer(f);
}

// The cache is asked before the frame file is read: a cached frame costs no read at all, while a frame whose
// file is gone answers 5 even though the cache still holds it.
TEST_F(DecodeRoad, ACachedFrameIsAnsweredWithoutReadingItsFile) {
  const auto options = Small(2);
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  const auto width = static_cast<std::int32_t>(options.geometry.activeWidth);
  constexpr std::int64_t kTicksPerFrame = 10160640000;
  VPixHandle decoded[2] = {nullptr, nullptr};
  for (int frame : {0, 1}) {
    // Taken anew for each frame, so both first decodes must prove their own reads.
    const std::uint64_t readsBefore = BXT::File::ReadCalls();
    ASSERT_EQ(Import(frame * kTicksPerFrame, width, settings, decoded[frame]), kResultNoError);
    EXPECT_GT(BXT::File::ReadCalls(), readsBefore) << "a miss reads the file";
  }

  // Both frames are cached by now; from here on the read count must stand still.
  const std::uint64_t readsBefore = BXT::File::ReadCalls();
  const auto hitsBefore = HostKit::GetFrameCacheStats().hits;
  VPixHandle again = nullptr;
  ASSERT_EQ(Import(0, width, settings, again), kResultNoError);
  EXPECT_EQ(BXT::File::ReadCalls(), readsBefore) << "the cached frame was answered from its file";
  EXPECT_EQ(HostKit::GetFrameCacheStats().hits, hitsBefore + 1);
  char* first = nullptr;
  char* second = nullptr;
  ASSERT_EQ(HostKit::VPixSuite()->GetPixelAddress(decoded[0], 2, &first), 0);
  ASSERT_EQ(HostKit::VPixSuite()->GetPixelAddress(again, 2, &second), 0);
  // Equal addresses mean that the cached frame was handed out without copying its pixels.
  EXPECT_EQ(first, second) << "the cache's frame itself";

  // Frame 1 is still in the cache and held by decoded[1]; only its file goes away.
  fs::remove(files[1]);
  VPixHandle gone = nullptr;
  EXPECT_EQ(Import(kTicksPerFrame, width, settings, gone), kResultFailed);
  EXPECT_EQ(gone, nullptr);
  // The missing file is noticed before the cache is asked, otherwise the hit count would have gone
  // up once more.
  EXPECT_EQ(HostKit::GetFrameCacheStats().hits, hitsBefore + 1) << "a deleted frame is not looked up";
  for (VPixHandle f : {decoded[0], decoded[1], again}) HostKit::VPixSuite()->ReleaseBuffer(f);
}

TEST_F(DecodeRoad, TheCropOfAWideSensorIsCentred) {
  arimake::ClipOptions options;
  // The sensor is 3424 x 2202 with an active image of 2880 x 1620. Only the sizes are checked
  // here, 2880 x 1620 and 1440 x 810; the DecoderCrop test compares the pixels.
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  options.frameCount = 1;
  const auto files = MakeClip(options, mFolder / "clip");
  ASSERT_EQ(Open(files[0]), kResultNoError);
  const Settings settings = DefaultSettings();
  for (std::int32_t divisor : {1, 2}) {
    VPixHandle frame = nullptr;
    ASSERT_EQ(Import(0, 2880 / divisor, settings, frame), kResultNoError);
    EXPECT_EQ(Width(frame), 2880 / divisor);
    EXPECT_EQ(Height(frame), 1620 / divisor);
    HostKit::VPixSuite()->ReleaseBuffer(frame);
  }
}

}  // namespace
