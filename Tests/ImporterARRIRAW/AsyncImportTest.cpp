// The asynchronous road through the built plug-in, as the host drives it: selector 46, the asynchronous
// entry, frames waited for in the host's frame cache, beside the synchronous import.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <ArriClipWriter.h>
#include <BXTFoundation/AsyncFileReader.h>
#include <Clipworks/IdentifiedDecodeQueue.h>
#include <Framekeep/Framekeep.h>
#include <HostKit/AsyncImporter.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <TestSupport/ScratchFolder.h>
#include <zilcore/threads/AsyncThreadedExecutor.h>

#include "BuiltPlugin.h"

namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

// One clip opened as the host opens it, with its settings record and frame duration.
class OpenClip {
 public:
  // Opens the file, then reads size, rate and settings once, so that later requests work from
  // copies. The plug-in is held by reference and must outlive this object. A constructor cannot
  // use ASSERT, so a failed open is recorded and construction goes on.
  OpenClip(const HostKit::Plugin& plugin, const fs::path& file) : mPlugin(plugin), mPath(builtplugin::Wide(file)) {
    OpenFileRec open{};
    open.path = mPath.c_str();
    open.cacheId = 1;
    std::uint64_t reference = 0;
    EXPECT_EQ(mPlugin.OpenFile(reference, open), kResultNoError);
    mInstance = open.instance;
    auto info = std::make_unique<ClipInfoRec>();
    std::memset(info.get(), 0, sizeof(ClipInfoRec));
    info->instance = mInstance;
    EXPECT_EQ(mPlugin.GetClipInfo(*info), kResultNoError);
    // The settings block comes from the plug-in but is given back through the host's memory
    // functions. Its 32 bytes are copied first because the block is gone afterwards.
    if (info->settings != nullptr) {
      std::memcpy(mSettings, info->settings, 32);
      HostKit::HostMemoryFunctions()->dispose(info->settings);
    }
    mWidth = static_cast<std::int32_t>(info->width);
    mHeight = static_cast<std::int32_t>(info->height);
    // The rate is in thousandths of a frame per second: 25000 becomes 25.0. A rate of 0 gives 0
    // ticks and skips the conversion, and every frame's time is then 0.
    mTicks = info->rateValue == 0 ? 0 : TicksPerFrameAtRate(info->rateValue / 1000.0);
  }
  ~OpenClip() { Close(); }

  // May be called more than once: clearing the instance makes the destructor's call do nothing
  // after an explicit close. Format and Request still work afterwards because they use only the
  // copied values, while ImportSync would pass instance 0.
  void Close() {
    if (mInstance == 0) return;
    std::uint64_t reference = 0;
    EXPECT_EQ(mPlugin.CloseFile(reference, mInstance), kResultNoError);
    mInstance = 0;
  }

  // The result starts at -1, so a creation that never reports one fails the check. The importer is
  // independent of this object's lifetime and is owned by the caller.
  std::unique_ptr<HostKit::AsyncImporter> Async() const {
    Result result = -1;
    auto importer = HostKit::AsyncImporter::Create(mPlugin, mInstance, &result);
    EXPECT_EQ(result, kResultNoError);
    return importer;
  }

  FrameFormatRec Format(std::int32_t divisor) const {
    return {mWidth / divisor, mHeight / divisor, kDecoderPixelFormat};
  }

  // The request holds pointers to the caller's format and to this clip's settings, not copies.
  // Passing a temporary format and keeping the request would leave a dangling pointer.
  HostKit::AsyncFrameRequest Request(const FrameFormatRec& format, std::uint32_t frame) const {
    return {static_cast<std::int64_t>(frame) * mTicks, &format, mSettings, 32};
  }

  // The decoded frame in the cache, waited for.
  VPixHandle Wait(const FrameFormatRec& format, std::uint32_t frame) const {
    // Returns null when the request ended without a frame. A frame that is returned must be
    // released by the caller.
    return HostKit::WaitForFrame(1, 0, static_cast<std::int32_t>(frame), format, mSettings, 32);
  }

  // The casts are needed because the record's pointers are not const. On success the caller must
  // release the frame in out; on failure the tests expect a null out to stay null.
  Result ImportSync(const FrameFormatRec& format, std::uint32_t frame, VPixHandle& out) const {
    ImportImageRec record{};
    record.instance = mInstance;
    record.time = static_cast<std::int64_t>(frame) * mTicks;
    record.format = const_cast<FrameFormatRec*>(&format);
    record.outFrame = &out;
    record.settings = const_cast<unsigned char*>(mSettings);
    record.settingsLength = 32;
    return mPlugin.ImportImage(record);
  }

  std::uint64_t Instance() const { return mInstance; }

 private:
  const HostKit::Plugin& mPlugin;
  std::u16string mPath;
  std::uint64_t mInstance = 0;
  unsigned char mSettings[32] = {};
  std::int32_t mWidth = 0, mHeight = 0;
  std::int64_t mTicks = 0;
};

// The picture's pixels, row by row without padding.
std::vector<std::uint8_t> Pixels(VPixHandle frame) {
  // A frame handle is a pointer to a pointer to the buffer record, hence the two dereferences.
  const VPixBufferRec& record = **frame;
  const std::int32_t width = record.right - record.left, height = record.bottom - record.top;
  std::vector<std::uint8_t> bytes;
  const auto* base = static_cast<const std::uint8_t*>(record.baseAddress);
  for (std::int32_t y = 0; y < height; ++y) {
    // Rows are found by rowBytes but only width times 8 bytes are copied from each, so frames with
    // different padding compare equal if their pixels do. The offset is computed as ptrdiff_t so
    // that a large picture does not overflow 32 bits.
    const std::uint8_t* row = base + static_cast<std::ptrdiff_t>(y) * record.rowBytes;
    bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(width) * 8);
  }
  return bytes;
}

// Every thread of the host's CPU-bound pool, on which the decode queues run, held until `releaseWhen`
// answers true (asked as the held threads look) or Release is called: requests submitted meanwhile stay
// where the queue put them. The destructor waits until every held thread is back.
class HeldPool {
 public:
  explicit HeldPool(std::function<bool()> releaseWhen = nullptr) : mReleaseWhen(std::move(releaseWhen)) {
    const zilcore::threads::AsyncThreadedExecutorPtr pool = zilcore::threads::GetCPUBoundExecutor();
    const std::int32_t threads = pool->GetThreadCount();
    for (std::int32_t i = 0; i < threads; ++i) {
      pool->Post([this] {
        std::unique_lock lock(mMutex);
        ++mHeld;
        ++mRunning;
        mChanged.notify_all();
        // The condition is the queue's, which does not tell this lock when it changes: looked at anew often.
        while (!mReleased && !(mReleaseWhen && mReleaseWhen())) mChanged.wait_for(lock, std::chrono::milliseconds(1));
        --mRunning;
        mChanged.notify_all();
      });
    }
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mHeld == threads; });
  }
  ~HeldPool() {
    Release();
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [&] { return mRunning == 0; });
  }
  void Release() {
    std::lock_guard lock(mMutex);
    mReleased = true;
    mChanged.notify_all();
  }

 private:
  std::function<bool()> mReleaseWhen;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::int32_t mHeld = 0, mRunning = 0;
  bool mReleased = false;
};

class AsyncImport : public builtplugin::Suite {
 protected:
  void SetUp() override {
    HostKit::ClearFrameCache();
    mHandlesBefore = FK::LiveVPixHandles();
  }
  void TearDown() override {
    HostKit::ClearFrameCache();
    EXPECT_EQ(CW::LiveDecodeRequests(), 0);
    EXPECT_EQ(FK::LiveVPixHandles(), mHandlesBefore);  // no frame buffer outlives the cache's
  }

  // Returns the files in frame order, so files[n] is frame n. The rate is in thousandths, 25000
  // being 25 frames per second. The folder is the same for each call, so a test that needs a
  // second clip must write it elsewhere.
  std::vector<fs::path> MakeClip(const char* geometry, std::uint32_t frames, std::uint32_t rate = 25000) {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset(geometry);
    options.frameCount = frames;
    options.frameRate = rate;
    return arimake::writeClip(options, mFolder / "clip");
  }

  // `async` is the picture the synchronous import gives for `frame` (decoded anew); releases it.
  static void ExpectTheSynchronousImportsPicture(const OpenClip& clip, const FrameFormatRec& format,
                                                 std::uint32_t frame, VPixHandle async) {
    HostKit::ClearFrameCache();
    VPixHandle sync = nullptr;
    EXPECT_EQ(clip.ImportSync(format, frame, sync), kResultNoError);
    if (sync != nullptr) {
      EXPECT_EQ(Pixels(async), Pixels(sync));
    }
    HostKit::VPixSuite()->ReleaseBuffer(async);
    if (sync != nullptr) HostKit::VPixSuite()->ReleaseBuffer(sync);
  }

  const osptest::ScratchFolder mFolder{"osp-async"};
  std::int64_t mHandlesBefore = 0;
};

// Asynchronous selectors on a live object and on a null one, each on an object of its own.
TEST_F(AsyncImport, EntryAnswersEverySelector) {
  const auto files = MakeClip("small", 2);
  OpenClip clip(*sPlugin, files[0]);
  const FrameFormatRec format = clip.Format(1);
  struct Row {
    std::uint32_t selector;
    Result live, null;
  };
  const Row rows[] = {{0, 0, 2}, {1, 0, 0}, {2, 0, 0}, {3, 3, 0}, {4, 0, 0},
                      {5, 1, 0}, {6, 1, 0}, {7, 0, 0}, {8, 0, 0}, {0xFFFFFFFF, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    auto importer = clip.Async();
    ASSERT_TRUE(importer);
    ASSERT_NE(importer->Object(), nullptr);
    EXPECT_EQ(importer->Call(row.selector, clip.Request(format, 1)), row.live);
    AsyncFrameRec nullObject{};
    nullObject.image.time = 0;
    nullObject.image.format = const_cast<FrameFormatRec*>(&format);
    void* parameter = row.selector == 2 || row.selector == 4 ? nullptr : static_cast<void*>(&nullObject);
    EXPECT_EQ(importer->Entry()(row.selector, parameter), row.null);
    importer->CancelAll();
  }
}

// Every frame decoded asynchronously equals the synchronous import's, at full and half size.
TEST_F(AsyncImport, FramesEqualTheSynchronousImport) {
  const auto files = MakeClip("3424x2202-2880", 3);
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  for (const std::int32_t divisor : {1, 2}) {
    const FrameFormatRec format = clip.Format(divisor);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(testing::Message() << "divisor " << divisor << " frame " << frame);
      VPixHandle sync = nullptr;
      ASSERT_EQ(clip.ImportSync(format, frame, sync), kResultNoError);
      // The pixels are copied out because the frame is released on the next line.
      const std::vector<std::uint8_t> expected = Pixels(sync);
      HostKit::VPixSuite()->ReleaseBuffer(sync);
      // Without this the wait below could be answered by a frame the synchronous import left in
      // the cache, and the test would compare that import with itself.
      HostKit::ClearFrameCache();
      ASSERT_EQ(importer->RequestFrame(clip.Request(format, frame)), kResultNoError);
      VPixHandle async = clip.Wait(format, frame);
      ASSERT_NE(async, nullptr);
      EXPECT_EQ((**async).right - (**async).left, format.width);
      EXPECT_EQ((**async).bottom - (**async).top, format.height);
      EXPECT_TRUE(Pixels(async) == expected);
      HostKit::VPixSuite()->ReleaseBuffer(async);
    }
  }
}

// The file's bytes stay in the raw-frame cache: the frame at the other size opens no file.
TEST_F(AsyncImport, TheOtherSizeComesFromTheRawFrameCache) {
  const auto files = MakeClip("small", 2);
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  const FrameFormatRec full = clip.Format(1), half = clip.Format(2);
  ASSERT_EQ(importer->RequestFrame(clip.Request(full, 1)), kResultNoError);
  VPixHandle first = clip.Wait(full, 1);
  ASSERT_NE(first, nullptr);
  // Read only after the first frame has arrived, so the opens it needed are already counted and
  // any increase must come from the second request.
  const std::int64_t opens = BXT::AsyncFileReader::OpenCountForTesting();
  ASSERT_EQ(importer->RequestFrame(clip.Request(half, 1)), kResultNoError);
  VPixHandle second = clip.Wait(half, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(BXT::AsyncFileReader::OpenCountForTesting(), opens);
  HostKit::VPixSuite()->ReleaseBuffer(first);
  HostKit::VPixSuite()->ReleaseBuffer(second);
}

// Cancelling one frame drops that frame's request and no other: every other frame queued beside it is
// decoded.
TEST_F(AsyncImport, CancellingOneFrameLeavesTheOthersQueued) {
  constexpr std::uint32_t kFrames = 40;
  const auto files = MakeClip("small", kFrames);
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  const FrameFormatRec format = clip.Format(1);
  {
    HeldPool held;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
      ASSERT_EQ(importer->RequestFrame(clip.Request(format, frame)), kResultNoError);
    }
    // The last one asked for is still queued: the pool has not started a single request.
    EXPECT_EQ(importer->CancelFrame(clip.Request(format, kFrames - 1)), kResultNoError);
  }
  for (std::uint32_t frame = 0; frame + 1 < kFrames; ++frame) {
    VPixHandle decoded = clip.Wait(format, frame);
    EXPECT_NE(decoded, nullptr) << frame;
    if (decoded != nullptr) HostKit::VPixSuite()->ReleaseBuffer(decoded);
  }
  EXPECT_EQ(clip.Wait(format, kFrames - 1), nullptr) << "the cancelled frame";
}

// Cancel-all and the importer's destruction drop what is queued: they return once what is under way is
// done, without decoding the rest. The pool is held until the queued requests are gone (or for a minute,
// when they are never dropped), so that only what the pool had taken up could still be decoded.
TEST_F(AsyncImport, CancelAllAndDestructionDropTheQueuedFrames) {
  constexpr std::uint32_t kFrames = 40;
  const auto files = MakeClip("small", kFrames);
  OpenClip clip(*sPlugin, files[0]);
  const FrameFormatRec format = clip.Format(1);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destruction" : "cancel-all");
    HostKit::ClearFrameCache();
    auto importer = clip.Async();
    const std::int32_t takenUp = zilcore::threads::GetCPUBoundExecutor()->GetThreadCount();
    std::atomic<bool> asked{false}, dropped{false};
    {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      HeldPool held([&] {
        if (asked && CW::LiveDecodeRequests() <= takenUp) dropped = true;
        return dropped || std::chrono::steady_clock::now() > deadline;
      });
      for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        ASSERT_EQ(importer->RequestFrame(clip.Request(format, frame)), kResultNoError);
      }
      ASSERT_EQ(CW::LiveDecodeRequests(), static_cast<std::int64_t>(kFrames));
      asked = true;
      std::thread host([&] {
        if (destroy) {
          importer.reset();
        } else {
          EXPECT_EQ(importer->CancelAll(), kResultNoError);
        }
      });
      host.join();
    }
    EXPECT_TRUE(dropped.load()) << "the queued requests were dropped before the pool ran again";
    EXPECT_EQ(CW::LiveDecodeRequests(), 0);
    std::uint32_t decoded = 0;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
      if (VPixHandle found = clip.Wait(format, frame)) {
        ++decoded;
        HostKit::VPixSuite()->ReleaseBuffer(found);
      }
    }
    EXPECT_LE(decoded, static_cast<std::uint32_t>(takenUp));
  }
}

// A raw frame in the host's cache that holds fewer bytes than the frame file is not the frame: the file is
// read again and the frame decoded from it.
TEST_F(AsyncImport, ARawFrameShorterThanTheFileIsReadAgain) {
  const auto files = MakeClip("small", 2);
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  const FrameFormatRec format = clip.Format(1);
  std::vector<char> head(4096);
  std::ifstream(files[1], std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
  VPixHandle raw = nullptr;
  ASSERT_EQ(HostKit::VPixCreatorSuite()->CreateRawBuffer(&raw, 2, 4096, 4096), 0);
  char* bytes = nullptr;
  ASSERT_EQ(HostKit::VPixSuite()->GetPixelAddress(raw, 2, &bytes), 0);
  std::memcpy(bytes, head.data(), head.size());
  ASSERT_EQ(HostKit::VPixCacheSuite()->AddRawFrame(1, raw, 1), 0);
  HostKit::VPixSuite()->ReleaseBuffer(raw);

  const std::int64_t opens = BXT::AsyncFileReader::OpenCountForTesting();
  ASSERT_EQ(importer->RequestFrame(clip.Request(format, 1)), kResultNoError);
  VPixHandle async = clip.Wait(format, 1);
  ASSERT_NE(async, nullptr);
  EXPECT_EQ(BXT::AsyncFileReader::OpenCountForTesting(), opens + 1);
  ExpectTheSynchronousImportsPicture(clip, format, 1, async);
}

// A frame file padded far past its frame (a sparse file, so the disk holds only the frame) is read as far
// as its frame goes, as the synchronous import reads it: past 2 GiB the file could not be read in one go.
TEST_F(AsyncImport, AFramePaddedFarPastItsDataIsReadOnlyAsFarAsItsFrame) {
  const auto files = MakeClip("small", 3);
  fs::resize_file(files[1], std::uint64_t{4000} << 20);
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  const FrameFormatRec format = clip.Format(1);
  ASSERT_EQ(importer->RequestFrame(clip.Request(format, 1)), kResultNoError);
  VPixHandle async = clip.Wait(format, 1);
  ASSERT_NE(async, nullptr);
  ExpectTheSynchronousImportsPicture(clip, format, 1, async);
}

// A broken frame file ends its own request without a frame; the synchronous import answers 5 for it, and
// the other frames still decode.
TEST_F(AsyncImport, BrokenFrameFilesEndTheirRequestWithoutAFrame) {
  const auto files = MakeClip("small", 6);
  OpenClip clip(*sPlugin, files[0]);  // the clip's files are known from here on; they break after
  // Measured while the file still exists; it serves as the size to halve for the next frame's
  // file.
  const auto size = fs::file_size(files[1]);
  fs::remove(files[1]);                 // deleted
  fs::resize_file(files[2], size / 2);  // truncated
  fs::resize_file(files[3], 0);         // empty
  {
    // Opening for both input and output keeps the existing contents, so only the first 16 bytes
    // change and the file keeps its length. The block closes the stream, which writes the bytes
    // out before the importer reads them.
    std::fstream header(files[4], std::ios::in | std::ios::out | std::ios::binary);
    header.write("XXXXXXXXXXXXXXXX", 16);  // a broken header
  }
  auto importer = clip.Async();
  const FrameFormatRec format = clip.Format(1);
  // Frames 1 to 4 are each broken in a different way, and frame 5 is intact to show that the
  // failures before it did no lasting harm.
  for (std::uint32_t frame = 1; frame <= 5; ++frame) {
    SCOPED_TRACE(frame);
    HostKit::ClearFrameCache();
    // The request is accepted even for a broken file, because the damage is found only when the
    // file is read later. The caller learns of it from the null frame.
    ASSERT_EQ(importer->RequestFrame(clip.Request(format, frame)), kResultNoError);
    VPixHandle async = clip.Wait(format, frame);
    VPixHandle sync = nullptr;
    const Result result = clip.ImportSync(format, frame, sync);
    if (frame == 5) {
      ASSERT_NE(async, nullptr);
      EXPECT_EQ(result, kResultNoError);
      HostKit::VPixSuite()->ReleaseBuffer(async);
      HostKit::VPixSuite()->ReleaseBuffer(sync);
    } else {
      EXPECT_EQ(async, nullptr);
      EXPECT_EQ(result, kResultFailed);
      EXPECT_EQ(sync, nullptr);
    }
  }
}

// Requests that leave nothing to divide by, or nothing to decode with, are refused before either: 2 for a
// frame request, 0 for its cancel.
TEST_F(AsyncImport, RequestsThatCannotBeServedAreRefused) {
  const auto files = MakeClip("small", 2);
  const auto noRate = arimake::writeClip(
      [] {
        arimake::ClipOptions options;
        options.geometry = *arimake::geometryPreset("small");
        options.frameRate = 0;
        return options;
      }(),
      mFolder / "norate");
  OpenClip clip(*sPlugin, files[0]);
  auto importer = clip.Async();
  const FrameFormatRec full = clip.Format(1);
  const FrameFormatRec zero{0, 0, kDecoderPixelFormat};
  const FrameFormatRec third{full.width / 3, full.height / 3, kDecoderPixelFormat};
  const unsigned char settings[32] = {8};
  struct Case {
    const char* name;
    HostKit::AsyncFrameRequest request;
  };
  const Case cases[] = {
      {"width 0", {0, &zero, settings, 32}},        {"divisor 3", {0, &third, settings, 32}},
      {"no format", {0, nullptr, settings, 32}},    {"no settings", {0, &full, nullptr, 32}},
      {"short settings", {0, &full, settings, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importer->RequestFrame(c.request), kResultFileError);
    EXPECT_EQ(importer->CancelFrame(c.request), kResultNoError);
  }
  OpenClip stopped(*sPlugin, noRate[0]);
  auto still = stopped.Async();
  EXPECT_EQ(still->RequestFrame({0, &full, settings, 32}), kResultFileError);
  EXPECT_EQ(still->CancelFrame({0, &full, settings, 32}), kResultNoError);
  EXPECT_EQ(CW::LiveDecodeRequests(), 0);
}

// The importer keeps the clip's decoder state: with the instance closed, its frames still decode.
TEST_F(AsyncImport, FramesDecodeAfterTheInstanceIsClosed) {
  const auto files = MakeClip("small", 3);
  auto clip = std::make_unique<OpenClip>(*sPlugin, files[0]);
  auto importer = clip->Async();
  const FrameFormatRec format = clip->Format(1);
  const HostKit::AsyncFrameRequest request = clip->Request(format, 2);
  // The request's settings pointer leads into the clip object. A copy makes the request below
  // depend on nothing but the importer.
  unsigned char settings[32];
  std::memcpy(settings, request.settings, 32);
  clip->Close();
  ASSERT_EQ(importer->RequestFrame({request.time, &format, settings, 32}), kResultNoError);
  VPixHandle frame = HostKit::WaitForFrame(1, 0, 2, format, settings, 32);
  ASSERT_NE(frame, nullptr);
  HostKit::VPixSuite()->ReleaseBuffer(frame);
  importer.reset();
}

// Selector 2 drops what is queued and returns once nothing is under way; so does the destruction.
TEST_F(AsyncImport, CancelAllAndDestructionLeaveNoRequestBehind) {
  const auto files = MakeClip("small", 40);
  OpenClip clip(*sPlugin, files[0]);
  const FrameFormatRec format = clip.Format(1);
  // The first round cancels and then destroys; the second destroys with up to 40 requests still
  // outstanding, so the destructor has to do the same work alone.
  for (int round = 0; round < 2; ++round) {
    auto importer = clip.Async();
    for (std::uint32_t frame = 0; frame < 40; ++frame) {
      ASSERT_EQ(importer->RequestFrame(clip.Request(format, frame)), kResultNoError);
    }
    if (round == 0) {
      EXPECT_EQ(importer->CancelAll(), kResultNoError);
      EXPECT_EQ(CW::LiveDecodeRequests(), 0);
    }
    importer.reset();
    EXPECT_EQ(CW::LiveDecodeRequests(), 0);
  }
}

// Two importers of one clip beside synchronous imports, with random requests, cancels, destruction and an
// instance closed mid-flight: for the sanitizers to watch.
TEST_F(AsyncImport, StressWithCancelsAndDestructionMidFlight) {
  const auto files = MakeClip("small", 24);
  std::atomic<bool> failed{false};
  // Each thread has its own generator, clip and importers and shares only the files and the flag.
  // A fixed seed repeats each thread's choices, though not how the threads interleave.
  const auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 6; ++round) {
      auto clip = std::make_unique<OpenClip>(*sPlugin, files[random() % files.size()]);
      auto a = clip->Async(), b = clip->Async();
      const FrameFormatRec formats[2] = {clip->Format(1), clip->Format(2)};
      for (int step = 0; step < 60; ++step) {
        const FrameFormatRec& format = formats[random() % 2];
        // The clip has frames 0 to 23, so 24 to 29 lie past its end. Such requests must still be
        // accepted, since a refusal on an open instance counts as a failure.
        const std::uint32_t frame = random() % 30;  // some past the end
        HostKit::AsyncImporter& target = random() % 2 ? *a : *b;
        // Values 4 to 7 fall to the default, so about half of the steps request a frame and keep
        // the queues filled for the cancels.
        switch (random() % 8) {
          case 0: (void)target.CancelFrame(clip->Request(format, frame)); break;
          case 1: (void)target.CancelAll(); break;
          case 2: {
            VPixHandle out = nullptr;
            if (clip->ImportSync(format, frame, out) == kResultNoError) HostKit::VPixSuite()->ReleaseBuffer(out);
            break;
          }
          case 3:
            // The clip can close only at step 30, and only if this case is drawn there, so about
            // one round in eight goes on with its importers after the instance is closed.
            if (step == 30) clip->Close();
            break;
          default:
            // A refusal counts only while the instance is open. Threads set an atomic flag, and
            // the assertion is made once after they have joined.
            if (target.RequestFrame(clip->Request(format, frame)) != kResultNoError && clip->Instance() != 0) {
              failed = true;
            }
        }
      }
      // Half the time the first importer goes before the second; otherwise the locals are
      // destroyed in reverse order, second importer first. Either way the clip, declared earlier,
      // goes last.
      if (random() % 2) a.reset();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 3; ++t) threads.emplace_back(worker, 1234 + t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);
}

}  // namespace
