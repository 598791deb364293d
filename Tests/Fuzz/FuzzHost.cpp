/*
 * Plays the host for one fuzz input: writes a clip to a scratch folder, drives the plug-in's calls
 * on it and aborts when an answer breaks the contract. Host::WriteClip comes first and returns the
 * path to open; one of the Drive functions then takes that path, runs the calls and cleans up. A
 * Session holds the open instance and its settings block, and gives both back in its destructor.
 * The Drive functions therefore close their Session in an inner scope before they compare the live
 * host block counts with those taken at the start.
 */
#include "FuzzHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include <ArriRawSDK/ArriRaw.h>
#include <BXTFoundation/ProcessLifetime.h>
#include <BXTFoundation/String.h>
#include <Clipworks/IdentifiedDecodeQueue.h>
#include <HostKit/AsyncImporter.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Paths.h>
#include <HostKit/ScriptedUser.h>
#include <HostKit/HostStringSuite.h>
#include <HostKit/HostSuites.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <ImporterAPI/VPixSuites.h>
#include <zilui/ui/UI_Dialog.h>
#include <zilui/ui/UI_NodeManager.h>

namespace fuzzhost {
namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

constexpr const char* kClipName = "A001C002";
// Every clip uses this same cache id, so frames left from an earlier input could be found for a
// later one; Clean empties the cache for that reason.
constexpr std::uint32_t kCacheId = 1;

// A broken promise of the plug-in's: said, then a crash for the fuzzer to keep.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz host: %s\n", what);
  std::abort();
}

std::u16string Wide(const fs::path& path) { return BXT::MakeString(HostKit::PathText(path)); }

// The index is padded to seven digits: index 3 gives "A001C002_0000003.ari".
std::string FrameFileName(std::uint32_t index) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s_%07u.ari", kClipName, index);
  return name;
}

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads every byte of every pixel, so that a buffer smaller than its bounds say is found by the sanitizer.
void ReadEveryPixel(VPixHandle frame) {
  const VPixSuite1* suite = HostKit::VPixSuite();
  std::int32_t left = 0, top = 0, right = 0, bottom = 0, rowBytes = 0;
  char* first = nullptr;
  if (suite->GetBounds(frame, &left, &top, &right, &bottom) != 0 || suite->GetRowBytes(frame, &rowBytes) != 0 ||
      suite->GetPixelAddress(frame, kVPixAccessReadWrite, &first) != 0 || first == nullptr) {
    Fail("a frame handed to the host that the host cannot address");
  }
  // Widened to 64 bits before subtracting, so that extreme bounds cannot overflow.
  const std::int64_t width = std::int64_t{right} - left;
  const std::int64_t height = std::int64_t{bottom} - top;
  // A pixel takes 8 bytes here, so a row 28 pixels wide needs at least 224. The check also turns
  // away a negative row stride.
  if (width <= 0 || height <= 0 || rowBytes < width * 8) Fail("a frame without a usable picture");
  // Volatile, since the sum is otherwise unused and the compiler could drop the very reads this
  // function exists for.
  volatile std::uint64_t sum = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(first + y * rowBytes);
    std::uint64_t rowSum = 0;
    for (std::int64_t x = 0; x < width * 8; ++x) rowSum += row[x];
    sum = sum + rowSum;
  }
}

std::int32_t CancelAtOnce(std::int32_t, std::int32_t, void*) { return 1; }
// Returning 0 lets the copy continue, while CancelAtOnce answers 1 at the first report.
std::int32_t GoOn(std::int32_t progress, std::int32_t range, void*) {
  if (range != 1000 || progress < 0 || progress > 1000) Fail("copy progress outside its range");
  return 0;
}

// One clip as the host holds it, from open to close. Only AskDefaults works without an instance;
// the other calls need an Open that returned true, since they use mInstance or read mInfo. The
// plug-in must outlive the session, which keeps just a reference to it.
class Session {
 public:
  Session(const HostKit::Plugin& plugin, const fs::path& path) : mPlugin(plugin), mPath(Wide(path)) {}
  ~Session() {
    // The instance is 0 when the open failed or when an asynchronous step has already closed it;
    // either way there is nothing left to close.
    if (mInstance != 0) (void)mPlugin.CloseFile(mFileReference, mInstance);
    if (mInfo && mInfo->settings != nullptr) HostKit::HostMemoryFunctions()->dispose(mInfo->settings);
  }
  // A copy would close the same instance and dispose of the same settings block a second time.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // `readable`: the SDK itself reads the first frame, so the clip must open with a file reference.
  // `settingsBlock`, when given, is the host's block that clip information finds (and keeps, or replaces).
  bool Open(bool readable, void* settingsBlock = nullptr) {
    OpenFileRec record{};
    record.path = mPath.c_str();
    record.cacheId = kCacheId;
    if (mPlugin.OpenFile(mFileReference, record) != kResultNoError) {
      // After a failed open the host has no reason to call close, so an instance left here would
      // leak.
      if (record.instance != 0) Fail("a failed open left an instance behind");
      return false;
    }
    mInstance = record.instance;
    if (mInstance == 0) Fail("an open without an instance");
    // A frame the SDK reads must not make the clip unreadable, whatever development its header suggests.
    if (readable && mFileReference != 1) Fail("a first frame the SDK reads did not open");
    mInfo = std::make_unique<ClipInfoRec>();
    mInfo->instance = mInstance;
    // From here on the destructor disposes of whatever block the record holds. When Open returns
    // false this line was not reached, and the block still belongs to the caller.
    mInfo->settings = settingsBlock;
    if (mPlugin.GetClipInfo(*mInfo) != kResultNoError || mInfo->settings == nullptr) {
      Fail("clip information without a settings record");
    }
    // Later code copies a whole record out of this block, so a shorter one would be read past its
    // end.
    if (HostKit::HostMemoryFunctions()->size(mInfo->settings) < static_cast<std::int32_t>(kSourceSettingsRecordSize)) {
      Fail("clip information kept a settings block shorter than a record");
    }
    return true;
  }

  void AskClip() {
    TimecodeRec timecode{};
    timecode.instance = mInstance;
    (void)mPlugin.GetTimecode(timecode);
    if (std::memchr(timecode.timecode, 0, sizeof(timecode.timecode)) == nullptr) Fail("an unterminated timecode");
    for (std::uint32_t index = 0; index < 3; ++index) {
      FrameSizeRec size{};
      size.instance = mInstance;
      size.index = index;
      (void)mPlugin.GetFrameSize(size);
    }
    PixelFormatRec format{};
    format.instance = mInstance;
    (void)mPlugin.GetPixelFormat(0, format);
  }

  // Result and frame must agree: success comes with a frame, failure with none. A settingsLength
  // of 0 stands for a whole record. The height is always the clip's own; only the width varies
  // between calls.
  void Import(std::int64_t time, std::int32_t width, const void* settings, std::int32_t settingsLength = 0) {
    FrameFormatRec format{};
    format.width = width;
    format.height = static_cast<std::int32_t>(mInfo->height);
    format.pixelFormat = kDecoderPixelFormat;
    VPixHandle frame = nullptr;
    ImportImageRec request{};
    request.instance = mInstance;
    request.time = time;
    request.format = &format;
    request.outFrame = &frame;
    request.settings = const_cast<void*>(settings);
    request.settingsLength = settingsLength;
    const Result result = mPlugin.ImportImage(request);
    if (result == kResultNoError) {
      if (frame == nullptr) Fail("an import answered success without a frame");
      ReadEveryPixel(frame);
      (void)HostKit::VPixSuite()->ReleaseBuffer(frame);
    } else if (frame != nullptr) {
      Fail("a failed import handed out a frame");
    }
  }

  void ImportAll(const ClipPlan& plan, const void* settings) {
    // A duration of 2000 at a scale of 1000 is 2 frames; a scale of 0 counts as none, which avoids
    // dividing by zero.
    const std::uint32_t frames = mInfo->rateScale != 0 ? mInfo->duration / mInfo->rateScale : 0;
    // The rate is taken in thousandths of a frame per second: 25000 means 25, so a frame lasts a
    // twenty-fifth of kTicksPerSecond.
    const std::int64_t ticks =
        mInfo->rateValue == 0
            ? 0
            : static_cast<std::int64_t>(static_cast<double>(kTicksPerSecond) / (mInfo->rateValue / 1000.0));
    const std::uint32_t width = mInfo->width;  // packed: copied out, never bound
    // The cap keeps a huge unsigned width from turning negative in the cast.
    const auto full = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 30));
    // Eight frames at most, whatever duration the plug-in reports, so that one input cannot run on
    // for long.
    for (std::uint32_t i = 0; i < frames && i < 8; ++i) {
      Import(i * ticks, full, settings);
      Import(i * ticks, full / 2, settings);
    }
    if (plan.outsideTimes) {
      // For a clip of 2 frames this is the start of frame 4, well past the last one, which starts
      // at one frame's ticks. With no usable rate it is simply tick 1.
      const std::int64_t past = ticks == 0 ? 1 : ticks * (frames + 2);
      for (std::int64_t time : {-2 * std::max<std::int64_t>(ticks, 1), past, std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()}) {
        Import(time, full, settings);
      }
      Import(0, 0, settings);
      Import(0, -1, settings);
      // Computed in 64 bits and then clamped: a width of 28 gives 85, while the capped width of 1
      // << 30 would overflow 32 bits.
      const std::int64_t tooWide = std::int64_t{full} * 3 + 1;
      Import(0, static_cast<std::int32_t>(std::min<std::int64_t>(tooWide, std::numeric_limits<std::int32_t>::max())),
             settings);
    }
  }

  // Two importers share the one instance and take the steps in turn, even steps the first and odd
  // steps the second. Both are locals, so they are destroyed on return, before the session closes
  // the clip.
  void DriveAsync(const std::vector<AsyncStep>& steps) {
    const std::uint32_t width = mInfo->width, height = mInfo->height;  // packed: copied out, never bound
    const std::uint32_t rate = mInfo->rateValue;
    const std::int64_t ticks = rate == 0 ? 1 : TicksPerFrameAtRate(rate / 1000.0);
    std::unique_ptr<HostKit::AsyncImporter> importers[2] = {HostKit::AsyncImporter::Create(mPlugin, mInstance),
                                                            HostKit::AsyncImporter::Create(mPlugin, mInstance)};
    // Larger than a record, with zeros after it, so that a request may state a length longer than
    // the record and still stay inside the buffer.
    std::uint8_t settings[40] = {};
    std::memcpy(settings, mInfo->settings, kSourceSettingsRecordSize);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const AsyncStep& step = steps[i];
      auto& importer = importers[i % 2];
      // Full, half, zero and just over a third of the width: 28 gives 28, 14, 0 and 10. The low
      // two bits of the step's size pick one.
      const std::int32_t widths[4] = {static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 30)),
                                      static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 30) / 2), 0,
                                      static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 29) / 3 + 1)};
      FrameFormatRec format{widths[step.size & 3], static_cast<std::int32_t>(std::min<std::uint32_t>(height, 1u << 30)),
                            kDecoderPixelFormat};
      // Values up to 0x7F are the frame itself; higher ones count down from -1, so 0x80 gives -1
      // and 0xFF gives -128.
      const std::int64_t frame = step.frame > 0x7F ? -(std::int64_t{step.frame} - 0x7F) : step.frame;
      const HostKit::AsyncFrameRequest request{frame * ticks, &format, settings,
                                               std::min<std::int32_t>(step.settingsLength, sizeof(settings))};
      switch (step.kind) {
        case AsyncStep::kRequest:
          if (importer) (void)importer->RequestFrame(request);
          // Negative frames are requested as well, but only frames from 0 up are looked for in the
          // cache.
          if (frame >= 0) {
            if (VPixHandle found = HostKit::WaitForFrame(kCacheId, 0, static_cast<std::int32_t>(frame), format,
                                                         settings, kSourceSettingsRecordSize)) {
              ReadEveryPixel(found);
              (void)HostKit::VPixSuite()->ReleaseBuffer(found);
            }
          }
          // The synchronous import runs on the same instance while the importers may still have
          // work under way.
          Import(frame * ticks, format.width, settings);
          break;
        case AsyncStep::kCancel:
          if (importer) (void)importer->CancelFrame(request);
          break;
        case AsyncStep::kCancelAll:
          if (importer) (void)importer->CancelAll();
          break;
        case AsyncStep::kRenew:  // destroyed mid-flight, another made
          // Reset first: assigning the new importer directly would create it while the old one is
          // still alive.
          importer.reset();
          importer = HostKit::AsyncImporter::Create(mPlugin, mInstance);
          break;
        default:  // the instance closed while the importers live: their frames still decode
          if (mInstance != 0) {
            (void)mPlugin.CloseFile(mFileReference, mInstance);
            // Zero keeps a later close step and the destructor from closing again. Steps that
            // follow carry on with instance 0, which the plug-in has to refuse or survive.
            mInstance = 0;
          }
          break;
      }
    }
  }

  void AskProject(const fs::path& copyFolder, const ClipPlan& plan) {
    PropertiesRec properties{};
    properties.instance = mInstance;
    // The first call, without a buffer, asks for the size and the second fills the buffer. Sizes
    // of 16 MiB and above are not followed up, which bounds the allocation.
    if (mPlugin.GetProperties(properties) == kResultNoError && properties.size > 0 && properties.size < (1 << 24)) {
      std::string text(static_cast<std::size_t>(properties.size), '\0');
      properties.buffer = text.data();
      (void)mPlugin.GetProperties(properties);
    }

    ContentStateRec state{};
    state.path = mPath.c_str();
    (void)mPlugin.GetContentState(state);

    FileNamesRec names{};
    names.instance = mInstance;
    // Again two calls: the count first, then the entries. The strings put into the entries are the
    // host's to dispose of, and DriveClip counts them afterwards.
    if (mPlugin.GetFileNames(names) == kResultNoError && names.count > 0) {
      std::vector<HostStringEntry> entries(static_cast<std::size_t>(names.count), HostStringEntry{});
      names.entries = entries.data();
      (void)mPlugin.GetFileNames(names);
      for (auto& entry : entries) HostKit::DisposeStringEntry(entry);
    }

    const std::u16string destination = Wide(copyFolder / "dest.ari");
    CopyPathRec where{};
    where.instance = mInstance;
    where.sourcePath = mPath.c_str();
    where.destinationPath = destination.c_str();
    if (mPlugin.GetCopyDestinationPath(where) == kResultNoError && where.answerPath != nullptr) {
      // The answer is a block of host memory that passes to the caller, so leaving it would show
      // up in the block count.
      HostKit::HostMemoryFunctions()->dispose(where.answerPath);
    }

    if (plan.copy) {
      CopyClipRec copy{};
      copy.instance = mInstance;
      copy.sourcePath = mPath.c_str();
      copy.destinationPath = destination.c_str();
      copy.progress = plan.cancelCopy ? &CancelAtOnce : &GoOn;
      const Result answer = mPlugin.CopyClip(copy);
      // A cancelled copy must never pass for a finished one.
      if (plan.cancelCopy && answer == kResultNoError) Fail("a cancelled copy answered success");
    }
  }

  // Needs only the path, so DriveClip can call it before the clip is open.
  void AskDefaults() {
    SettingsQueryRec query{};
    query.path = mPath.c_str();
    std::uint8_t buffer[kSourceSettingsRecordSize + 1] = {};
    void* output = buffer;
    (void)mPlugin.GetDefaultSettings(query, &output);
  }

  // The block stays the session's: the pointer is good only after a successful Open and until the
  // session ends.
  const void* ClipSettings() const { return mInfo->settings; }

  // One import of frame 0 and one asynchronous request for it, with `settings` of `length` bytes.
  void ImportWithRecord(const void* settings, std::int32_t length) {
    const std::uint32_t width = mInfo->width, height = mInfo->height;  // packed: copied out, never bound
    const auto full = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1u << 30));
    Import(0, full, settings, length);
    std::unique_ptr<HostKit::AsyncImporter> importer = HostKit::AsyncImporter::Create(mPlugin, mInstance);
    // Without an importer only the synchronous half of the check is possible.
    if (!importer) return;
    const FrameFormatRec format{full, static_cast<std::int32_t>(std::min<std::uint32_t>(height, 1u << 30)),
                                kDecoderPixelFormat};
    (void)importer->RequestFrame({0, &format, settings, length});
    if (VPixHandle found = HostKit::WaitForFrame(kCacheId, 0, 0, format, settings, length)) {
      ReadEveryPixel(found);
      (void)HostKit::VPixSuite()->ReleaseBuffer(found);
    }
  }

 private:
  const HostKit::Plugin& mPlugin;
  std::u16string mPath;
  // Filled in by OpenFile and handed back to CloseFile together with the instance.
  std::uint64_t mFileReference = 0;
  std::uint64_t mInstance = 0;
  // Stays null until an open succeeds, which the destructor checks before it looks for settings.
  std::unique_ptr<ClipInfoRec> mInfo;
};

}  // namespace

Host& Host::Get() {
  // One host serves every input, so the plug-in is loaded and initialised just once per process.
  static Host& sHost = BXT::ProcessLifetime<Host>();
  return sHost;
}

Host::Host() {
  mPlugin = HostKit::Plugin::Load(HostKit::DefaultPluginFolder() / "ImporterARRIRAW.so");
  ImporterInfoRec info{};
  // Initialisation has its own success code; kResultNoError would count as a failure here.
  if (mPlugin->Initialize(info) != kResultInitialized) Fail("the plug-in did not initialise");
}

fs::path Host::WriteClip(const ClipPlan& plan, const std::vector<std::uint8_t>& frame) {
  // Clears away the previous input's cache and folder before a new folder is made.
  Clean();
  mFolder.emplace("osp-fuzz");
  mClipFolder = *mFolder / kClipName;
  mCopyFolder = *mFolder / "copy";
  fs::create_directories(mClipFolder);
  fs::create_directories(mCopyFolder);
  fs::path opened;
  for (std::uint32_t i = 0; i < plan.frames; ++i) {
    const fs::path path = mClipFolder / FrameFileName(i);
    // At most one frame is damaged; the others get the given bytes unchanged.
    const Damage damage = i == plan.damagedFrame ? plan.damage : Damage::kNone;
    switch (damage) {
      case Damage::kNone: WriteFile(path, frame.data(), frame.size()); break;
      case Damage::kTruncated: WriteFile(path, frame.data(), frame.size() / 2); break;
      case Damage::kMissing: break;
      case Damage::kDirectory: fs::create_directory(path); break;
    }
    // The clip is opened through its first frame that has something on disk, even if truncated or
    // a directory. If frame 0 of 3 is missing this is frame 1; a single missing frame leaves the
    // path empty.
    if (opened.empty() && damage != Damage::kMissing) opened = path;
  }
  return opened;
}

// Whether the SDK reads the frame file at `path` with a header the plug-in accepts (version 3 or later).
bool SdkReadsFrame(const fs::path& path) {
  std::error_code error;
  // The error_code overload keeps a missing file from throwing. A directory in the frame's place
  // is not readable either.
  if (!fs::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ArriRaw::RawImageMetadata metadata;
  ArriRaw::ArriRawImageDecoder parser;
  if (parser.read(metadata, bytes.data(), bytes.size()).isError()) return false;
  return metadata.arriFileHeader().headerVersion >= ArriRawMeta::kHeaderVersion3;
}

void Host::DriveClip(const fs::path& path, const ClipPlan& plan, const std::uint8_t* settings) {
  const std::int64_t blocks = HostKit::LiveHostBlocks();
  const std::int64_t strings = HostKit::LiveHostStrings();
  {
    Session session(*mPlugin, path);
    session.AskDefaults();
    // Looks at frame 0 even when another file is opened, so a missing first frame makes no demand
    // on the file reference.
    if (session.Open(SdkReadsFrame(mClipFolder / FrameFileName(0)))) {
      session.AskClip();
      // Without settings from the input, the clip's own record from clip information is used.
      session.ImportAll(plan, settings != nullptr ? settings : session.ClipSettings());
      session.AskProject(mCopyFolder, plan);
    }
  }
  Clean();
  // The host blocks and strings the plug-in handed out are back once the clip is closed; frames and
  // everything else of the heap are the leak checker's.
  if (HostKit::LiveHostBlocks() != blocks || HostKit::LiveHostStrings() != strings) {
    Fail("host blocks or host strings outlived the clip");
  }
}

void Host::DriveAsync(const fs::path& path, const std::vector<AsyncStep>& steps) {
  const std::int64_t blocks = HostKit::LiveHostBlocks();
  {
    Session session(*mPlugin, path);
    if (session.Open(false)) session.DriveAsync(steps);
  }
  // The importers were destroyed when Session::DriveAsync returned, so a request still counted
  // here has outlived its owner.
  if (CW::LiveDecodeRequests() != 0) Fail("decode requests outlived their importers");
  Clean();
  if (HostKit::LiveHostBlocks() != blocks) Fail("host blocks outlived the clip");
}

void Host::DriveDialog(const fs::path& path, const std::uint8_t* record, const std::string& script) {
  const std::int64_t blocks = HostKit::LiveHostBlocks();
  {
    // A script that does not parse would throw out of this function, so callers must pass
    // well-formed actions; DriveRecords catches the error instead.
    HostKit::ScriptedUser user(HostKit::ParseUserActions(script), nullptr);
    HostKit::UiSession ui(&user);
    const std::u16string wide = Wide(path);
    SettingsDialogClipRec clip{};
    clip.path = wide.c_str();
    // The dialog edits this copy, which leaves the original for the comparison below.
    std::uint8_t copy[kSourceSettingsRecordSize];
    std::memcpy(copy, record, sizeof(copy));
    SettingsDialogBufferRec buffer{};
    buffer.buffer = copy;
    buffer.length = sizeof(copy);
    const Result result = mPlugin->SettingsDialog(clip, buffer);
    // The dialog's own answers: shown (0), no clip or no first frame (2, 5), a record not of ours (37).
    if (result != kResultNoError && result != kResultFileError && result != kResultFailed &&
        result != kResultBadSettingsRecord) {
      Fail("the settings dialog answered what it never answers");
    }
    const int response = zilui::ui::UI_NodeManager::Get(false)->GetLastModalResponse();
    if (response != zilui::ui::kResponseOK && std::memcmp(copy, record, sizeof(copy)) != 0) {
      Fail("a settings dialog that was not accepted changed the record");
    }
  }
  Clean();
  if (HostKit::LiveHostBlocks() != blocks) Fail("host blocks outlived the settings dialog");
}

// Reads up to 64 bytes from the record, so the caller must supply that many. The length may be
// anything from 0 to 64 and need not match a real record.
void Host::DriveRecords(const fs::path& path, const std::uint8_t* record, std::int32_t length, std::int32_t blockBytes,
                        const std::string& script) {
  constexpr std::int32_t kMost = 64;
  const std::int64_t blocks = HostKit::LiveHostBlocks();
  HostMemoryFuncs* memory = HostKit::HostMemoryFunctions();
  // A host that leaves the length at 0 holds a whole record.
  const std::int32_t held = length == 0 ? static_cast<std::int32_t>(kSourceSettingsRecordSize) : length;
  {
    void* block = memory->allocate(blockBytes);
    std::memcpy(block, record, static_cast<std::size_t>(std::min(blockBytes, kMost)));
    Session session(*mPlugin, path);
    if (session.Open(false, block)) {
      // Sized to exactly the bytes held, so that a plug-in reading beyond them leaves the
      // allocation and the sanitizer reports it.
      std::vector<std::uint8_t> settings(record, record + held);
      session.ImportWithRecord(settings.data(), length);
    } else {
      // After a failed open the session never took the block over, so it is disposed of here.
      memory->dispose(block);
    }
  }
  std::vector<HostKit::UserAction> actions;
  try {
    actions = HostKit::ParseUserActions(script);
  } catch (const HostKit::ActionScriptError&) {
    // A script the host's tool refuses: the dialog is still shown, to a user who walks away.
  }
  {
    HostKit::ScriptedUser user(std::move(actions), nullptr);
    HostKit::UiSession ui(&user);
    const std::u16string wide = Wide(path);
    SettingsDialogClipRec clip{};
    clip.path = wide.c_str();
    std::vector<std::uint8_t> copy(record, record + held);
    SettingsDialogBufferRec buffer{};
    // A null buffer with length 0 asks how large the record is; the answer comes back in
    // buffer.length and is checked below.
    buffer.buffer = length == 0 ? nullptr : copy.data();
    buffer.length = static_cast<std::uint32_t>(length);
    const Result result = mPlugin->SettingsDialog(clip, buffer);
    if (length == 0 && (result != kResultNoError || buffer.length != kSourceSettingsRecordSize)) {
      Fail("the settings dialog did not answer the record's size");
    }
    const int response = zilui::ui::UI_NodeManager::Get(false)->GetLastModalResponse();
    // For length 0 this compares an untouched copy, as the dialog was given no buffer to write to.
    if (response != zilui::ui::kResponseOK && std::memcmp(copy.data(), record, copy.size()) != 0) {
      Fail("a settings dialog that was not accepted changed the record");
    }
  }
  Clean();
  if (HostKit::LiveHostBlocks() != blocks) Fail("host blocks outlived the clip and its settings dialog");
}

void Host::Clean() {
  HostKit::ClearFrameCache();
  mFolder.reset();
}

}  // namespace fuzzhost
