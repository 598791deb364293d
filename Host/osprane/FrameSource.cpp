#include "FrameSource.h"

#include <string>

#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>

namespace osprane {
namespace {

class SyncFrameSource final : public FrameSource {
 public:
  SyncFrameSource(const ClipSession& session, bool half, std::uint32_t first, std::uint32_t last)
      : mSession(session), mNext(first), mLast(last), mTicksPerFrame(session.TicksPerFrame()) {
    mFormat.width = static_cast<std::int32_t>(session.Info().width / (half ? 2 : 1));
    mFormat.height = static_cast<std::int32_t>(session.Info().height / (half ? 2 : 1));
    mFormat.pixelFormat = ImporterAPI::kDecoderPixelFormat;
  }

  std::unique_ptr<HostFrame> Next() override {
    if (mNext > mLast) throw ClipError("no frame after " + std::to_string(mLast));
    const std::uint32_t frame = mNext++;
    ImporterAPI::VPixHandle handle = nullptr;
    ImporterAPI::ImportImageRec request{};
    request.instance = mSession.Instance();
    request.time = static_cast<std::int64_t>(frame) * mTicksPerFrame;
    request.format = &mFormat;
    request.outFrame = &handle;
    request.settings = mSession.Settings();
    const ImporterAPI::Result result = mSession.Plugin().ImportImage(request);
    auto picture = std::make_unique<HostFrame>(result == ImporterAPI::kResultNoError ? handle : nullptr);
    if (result != ImporterAPI::kResultNoError || handle == nullptr) {
      throw ClipError("frame " + std::to_string(frame) + " of " + HostKit::PathText(mSession.Path()) +
                      " cannot be imported (result " + std::to_string(result) + ")");
    }
    return picture;
  }

 private:
  const ClipSession& mSession;
  std::uint32_t mNext, mLast;
  std::int64_t mTicksPerFrame;
  ImporterAPI::FrameFormatRec mFormat{};
};

}  // namespace

std::unique_ptr<FrameSource> MakeSyncFrameSource(const ClipSession& session, bool half, std::uint32_t first,
                                                 std::uint32_t last) {
  return std::make_unique<SyncFrameSource>(session, half, first, last);
}

}  // namespace osprane
