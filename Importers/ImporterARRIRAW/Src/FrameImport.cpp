#include "FrameImport.h"

#include <algorithm>
#include <cstring>

#include <BXTFoundation/PathUtils.h>
#include <Clipworks/StillSequence.h>
#include <zilcore/utility/RecycledMemory.h>

#include "ArriHeader.h"
#include "DecoderState.h"
#include "Discard.h"
#include "FrameFile.h"
#include "ImporterARRIRAW.h"

namespace ARRIRAW {

host::FrameBuffer ReadFrame(std::uint32_t frameIndex, std::int32_t scaleDivisor,
                            std::shared_ptr<CW::StillSequence> sequence, const ARRIRAWSourceSettings* settings,
                            const std::shared_ptr<ARRIRAWDecoderState>* decoderState) {
  BXT::String name;
  // A frame the sequence cannot name leaves the name empty, which answers below.
  if (sequence) IgnoreHostResult(sequence->GenerateNthFileName(static_cast<std::int32_t>(frameIndex), name));
  if (name.empty()) return {};
  if (!BXT::PathUtils::ExistsOnDisk(name)) return {};
  // A clip whose first frame could not be read has no decoder state: nothing can be decoded.
  if (decoderState == nullptr || !*decoderState) return {};
  // The cache is asked once the file is known to exist (a frame whose file is gone is gone for the host
  // too) and before it is read: a cached frame costs no read.
  if (host::FrameBuffer found = (*decoderState)->FindCachedFrame(frameIndex, scaleDivisor, settings)) return found;
  zilcore::utility::RecycledMemory block;
  if (ReadFrameFile(name, block) != FrameFileRead::kRead) return {};
  return (*decoderState)->DecodeFrame(block.Get(), block.GetSize(), frameIndex, scaleDivisor, settings);
}

std::uint32_t FrameIndexForTime(std::int64_t time, std::int64_t ticksPerFrame, std::int32_t frameCount) {
  // Clamped into the clip while still 64 bits wide: cut to 32 bits first, a time far past the end (the
  // largest at 60 fps) would wrap to a negative index. A time before the clip, and every time of a clip
  // without frames, gives frame 0.
  const std::int64_t lastFrame = std::max<std::int64_t>(std::int64_t{frameCount} - 1, 0);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(time / ticksPerFrame, 0, lastFrame));
}

}  // namespace ARRIRAW

ImporterAPI::Result ImporterARRIRAW::ImportImage(ImporterAPI::ImportImageRec& record) {
  using namespace ARRIRAW;
  // A host that fills the length says how much of its block is there: a block shorter than a record is read
  // no further, and no frame comes of it. A length of 0 is a host that leaves the field alone on this road.
  if (record.settingsLength > 0 && record.settingsLength < static_cast<std::int32_t>(kSourceSettingsSize)) {
    return ImporterAPI::kResultFailed;
  }
  ARRIRAWSourceSettings settings{};
  if (record.settings != nullptr) std::memcpy(&settings, record.settings, kSourceSettingsSize);
  const std::uint32_t requestedWidth = record.format != nullptr ? static_cast<std::uint32_t>(record.format->width) : 0;
  const std::uint32_t activeWidth = Header::ActiveImageWidth(mFrameMetadata);
  // A width of 0, or one that no served divisor gives, has no decode to answer it.
  if (requestedWidth == 0) return ImporterAPI::kResultFailed;
  const std::uint32_t divisor = activeWidth / requestedWidth;
  if (divisor != 1 && divisor != 2) return ImporterAPI::kResultFailed;
  const std::int64_t ticksPerFrame = Header::FrameDurationTicks(mFrameMetadata);
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  const std::uint32_t index = FrameIndexForTime(record.time, ticksPerFrame, frames);
  host::FrameBuffer frame =
      ReadFrame(index, static_cast<std::int32_t>(divisor), mStillSequence, &settings, &mClipDecoderState);
  if (!frame) return ImporterAPI::kResultFailed;
  // The frame is the host's from here.
  if (record.outFrame != nullptr) *record.outFrame = frame.Release();
  return ImporterAPI::kResultNoError;
}

ImporterAPI::Result ImporterARRIRAW::GetFrameSize(ImporterAPI::FrameSizeRec& record) {
  using namespace ARRIRAW;
  if (record.index > 1) return ImporterAPI::kResultUnsupported;
  record.width = Header::ImageWidth(mFrameMetadata) / (record.index + 1);
  record.height = Header::ImageHeight(mFrameMetadata) / (record.index + 1);
  return ImporterAPI::kResultFrameSizeGiven;
}
