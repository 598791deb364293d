#include "FrameSource.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <Framekeep/Framekeep.h>
#include <HostKit/AsyncImporter.h>
#include <HostKit/Paths.h>
#include <HostKit/HostSuites.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "FrameFileCheck.h"
#include "ProjectQueries.h"

namespace osprane {
namespace {

// Half size divides whole numbers, so an odd side rounds down: 1921 becomes 960.
ImporterAPI::FrameFormatRec FrameFormat(const ClipSession& session, bool half) {
  ImporterAPI::FrameFormatRec format{};
  format.width = static_cast<std::int32_t>(session.Info().width / (half ? 2 : 1));
  format.height = static_cast<std::int32_t>(session.Info().height / (half ? 2 : 1));
  format.pixelFormat = ImporterAPI::kDecoderPixelFormat;
  return format;
}

// The failure named by the frame's own file, and what is wrong with that file when osprane can tell.
ClipError ImportFailure(const ClipSession& session, std::uint32_t frame, ImporterAPI::Result result) {
  std::filesystem::path file = session.Path();
  try {
    const std::vector<std::filesystem::path> files = FrameFiles(session);
    if (frame < files.size()) file = files[frame];
  } catch (const ClipError&) {
    // Without the list the clip's own path is the best name there is.
  }
  std::string message = "frame " + std::to_string(frame) + " of " + HostKit::PathText(file) +
                        " cannot be imported (result " + std::to_string(result) + ")";
  if (const auto damage = CheckFrameFile(file)) message += ": " + DescribeDamage(file.filename(), *damage);
  return ClipError(message);
}

std::unique_ptr<HostFrame> ImportFormat(const ClipSession& session, ImporterAPI::FrameFormatRec format,
                                        std::uint32_t frame) {
  ImporterAPI::VPixHandle handle = nullptr;
  ImporterAPI::ImportImageRec request{};
  request.instance = session.Instance();
  request.time = static_cast<std::int64_t>(frame) * session.TicksPerFrame();
  request.format = &format;
  request.outFrame = &handle;
  request.settings = session.Settings();
  const ImporterAPI::Result result = session.Plugin().ImportImage(request);
  auto picture = std::make_unique<HostFrame>(result == ImporterAPI::kResultNoError ? handle : nullptr);
  if (result != ImporterAPI::kResultNoError || handle == nullptr) throw ImportFailure(session, frame, result);
  return picture;
}

class SyncFrameSource : public FrameSource {
 public:
  SyncFrameSource(const ClipSession& session, bool half, std::uint32_t first, std::uint32_t last)
      : mSession(session),
        mNext(first),
        mLast(last),
        mTicksPerFrame(session.TicksPerFrame()),
        mFormat(FrameFormat(session, half)) {}

  std::unique_ptr<HostFrame> Next() override {
    if (mNext > mLast) throw ClipError("no frame after " + std::to_string(mLast));
    return Import(mNext++);
  }

 protected:
  std::unique_ptr<HostFrame> Import(std::uint32_t frame) { return ImportFormat(mSession, mFormat, frame); }

  // Held by reference: the session must outlive the source.
  const ClipSession& mSession;
  // The next frame to hand out and the last one allowed, both inclusive; a range with first above
  // last throws on the first call.
  std::uint32_t mNext, mLast;
  std::int64_t mTicksPerFrame;
  ImporterAPI::FrameFormatRec mFormat;
};

class AsyncFrameSource final : public SyncFrameSource {
 public:
  AsyncFrameSource(const ClipSession& session, bool half, std::uint32_t first, std::uint32_t last,
                   std::uint32_t inFlight, std::unique_ptr<HostKit::AsyncImporter> importer)
      : SyncFrameSource(session, half, first, last),
        mImporter(std::move(importer)),
        mRequested(first),
        mInFlight(inFlight == 0 ? 1 : inFlight) {}

  // The importer's end (selector 4) cancels what is still queued.
  ~AsyncFrameSource() override { (void)mImporter->CancelAll(); }

  std::unique_ptr<HostFrame> Next() override {
    if (mNext > mLast) throw ClipError("no frame after " + std::to_string(mLast));
    const std::uint32_t frame = mNext++;
    // The window moves on before the wait, so the decoders never run dry while a frame is handed out.
    const std::uint32_t window = Window();
    while (mRequested <= mLast && mRequested - frame < window) {
      HostKit::AsyncFrameRequest request;
      request.time = static_cast<std::int64_t>(mRequested) * mTicksPerFrame;
      request.format = &mFormat;
      request.settings = mSession.Settings();
      request.settingsLength = static_cast<std::int32_t>(ImporterAPI::kSourceSettingsRecordSize);
      (void)mImporter->RequestFrame(request);  // a refused request is made good by the synchronous import
      ++mRequested;
    }
    ImporterAPI::VPixHandle handle =
        HostKit::WaitForFrame(mSession.CacheId(), 0, static_cast<std::int32_t>(frame), mFormat, mSession.Settings(),
                              static_cast<std::int32_t>(ImporterAPI::kSourceSettingsRecordSize));
    if (handle == nullptr) {
      ++mRedecoded;
      return Import(frame);
    }
    if (mFrameBytes == 0) LearnFrameBytes(handle);
    return std::make_unique<HostFrame>(handle);
  }

  std::uint32_t Redecoded() const override { return mRedecoded; }

 private:
  // Frames requested ahead must still be in the cache when they are taken. The cache lets its least recently
  // used frames go first and a frame taken counts as used then, so the frames waiting to be taken share the
  // budget with as many frames taken before them: beyond half the frames the budget holds, requests in flight
  // would see frames dropped before they are taken and decoded twice, and hold more memory for nothing.
  // Until the first frame tells its size, one request.
  std::uint32_t Window() const {
    if (mFrameBytes == 0) return 1;
    const std::size_t fits = HostKit::GetFrameCacheBudget() / (2 * mFrameBytes);
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(fits, 1, mInFlight));
  }

  // A frame costs the cache its pixel memory and its file's bytes, which the raw-frame cache keeps too.
  void LearnFrameBytes(ImporterAPI::VPixHandle handle) {
    const FK::FramekeepPtr keep = FK::GetFramekeep(handle);
    std::error_code error;
    const std::uintmax_t fileBytes = std::filesystem::file_size(mSession.Path(), error);
    mFrameBytes = (keep ? keep->GetStorageBytes() : 0) + (error ? 0 : static_cast<std::size_t>(fileBytes));
  }

 private:
  std::unique_ptr<HostKit::AsyncImporter> mImporter;
  std::uint32_t mRequested;
  std::uint32_t mInFlight;
  std::uint32_t mRedecoded = 0;
  std::size_t mFrameBytes = 0;  // what one frame costs the cache; 0 until the first frame is taken
};

}  // namespace

std::unique_ptr<HostFrame> ImportFrame(const ClipSession& session, bool half, std::uint32_t frame) {
  return ImportFormat(session, FrameFormat(session, half), frame);
}

std::unique_ptr<FrameSource> MakeAsyncFrameSource(const ClipSession& session, bool half, std::uint32_t first,
                                                  std::uint32_t last, std::uint32_t inFlight) {
  // Either a missing importer or one without an object means no asynchronous source, and the
  // caller gets null instead of an exception.
  auto importer = HostKit::AsyncImporter::Create(session.Plugin(), session.Instance());
  if (!importer || importer->Object() == nullptr) return nullptr;
  return std::make_unique<AsyncFrameSource>(session, half, first, last, inFlight, std::move(importer));
}

std::unique_ptr<FrameSource> MakeSyncFrameSource(const ClipSession& session, bool half, std::uint32_t first,
                                                 std::uint32_t last) {
  return std::make_unique<SyncFrameSource>(session, half, first, last);
}

}  // namespace osprane
