#include "AsyncImporter.h"

#include <cstring>
#include <exception>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/AsyncImporterRecords.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "AlertGuard.h"
#include "ArriHeader.h"
#include "DecodeRequest.h"
#include "DecoderState.h"
#include "Discard.h"
#include "FrameImport.h"
#include "ImporterARRIRAW.h"
#include "host/HostServices.h"

namespace ARRIRAW {

// Weak, so this global does not keep the executor alive by itself; once it has expired, the next
// queue creates a new one.
std::weak_ptr<zilcore::threads::AsyncThreadedExecutor> sDecodeExecutor;
zilcore::threads::RecursiveMutex sDecodeExecutorMutex;

namespace {

using namespace ImporterAPI;

// The host's queue arguments: as many requests under way as the executor has threads, twice that many
// completed frames remembered, requests started in the order they came.
constexpr std::int32_t kRequestsUnderWay = -1;
constexpr std::int32_t kCompletedRemembered = -2;
constexpr bool kLastInFirstOut = false;

}  // namespace

std::shared_ptr<CW::IdentifiedDecodeQueue> CreateDecodeQueue() {
  // Held over both the lookup and the creation, so that two importers made at the same time cannot
  // each create an executor.
  zilcore::threads::RecursiveMutexLock lock(sDecodeExecutorMutex);
  zilcore::threads::AsyncThreadedExecutorPtr executor = sDecodeExecutor.lock();
  if (!executor) {
    executor = zilcore::threads::CreateSubExecutor(zilcore::threads::GetCPUBoundExecutor(), -1);
    sDecodeExecutor = executor;
  }
  return CW::CreateIdentifiedDecodeQueue(executor, kRequestsUnderWay, kCompletedRemembered, kLastInFirstOut);
}

ARRIRAWAsyncImporter::ARRIRAWAsyncImporter(std::shared_ptr<ARRIRAWDecoderState> decoderState,
                                           std::uint32_t activeWidth, std::uint32_t activeHeight,
                                           std::int64_t frameDuration,
                                           std::shared_ptr<CW::StillSequence> stillSequence)
    : mDecoderState(std::move(decoderState)),
      mActiveWidth(activeWidth),
      mActiveHeight(activeHeight),
      mFrameDuration(frameDuration),
      mStillSequence(std::move(stillSequence)),
      mQueue(CreateDecodeQueue()) {}

ARRIRAWAsyncImporter::~ARRIRAWAsyncImporter() {
  // Has to come first: running requests must finish before the members they were started with are
  // released below.
  EndRequests();
  mQueue.reset();
  mStillSequence.reset();
  mDecoderState.reset();
}

void ARRIRAWAsyncImporter::EndRequests() {
  if (!mQueue) return;
  // How many were dropped does not matter; waiting is all that is asked.
  IgnoreHostResult(mQueue->CancelAllQueued());
  IgnoreHostResult(mQueue->WaitUntilIdle());
}

std::optional<RequestedFrame> ARRIRAWAsyncImporter::Resolve(const ImportImageRec& record) const {
  // A clip without a frame duration or a width that gives no served divisor has nothing to divide by or
  // decode: such a request is refused before either happens.
  if (!mDecoderState || mFrameDuration <= 0 || record.format == nullptr) return std::nullopt;
  const std::int32_t width = record.format->width;
  if (width <= 0) return std::nullopt;
  const std::int32_t divisor = static_cast<std::int32_t>(mActiveWidth) / width;
  if (divisor != 1 && divisor != 2) return std::nullopt;
  if (record.settings == nullptr || record.settingsLength < static_cast<std::int32_t>(kSourceSettingsRecordSize)) {
    return std::nullopt;
  }
  RequestedFrame frame{};
  frame.scaleDivisor = divisor;
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  frame.frameIndex = FrameIndexForTime(record.time, mFrameDuration, frames);
  // An index the clip has no file for leaves the name empty, which the read then refuses.
  if (mStillSequence) {
    IgnoreHostResult(mStillSequence->GenerateNthFileName(static_cast<std::int32_t>(frame.frameIndex), frame.fileName));
  }
  return frame;
}

// Answers an error when there is no queue, when the request cannot be resolved or when the queue
// returns a negative value. Success means only that the request was accepted, not that a frame was
// decoded.
std::int32_t ARRIRAWAsyncImporter::OnSelector0(ImportImageRec& record) {
  if (!mQueue) return kResultFileError;
  const std::optional<RequestedFrame> frame = Resolve(record);
  if (!frame) return kResultFileError;
  ARRIRAWSourceSettings settings{};
  // Resolve has already refused a null settings pointer and a record that is too short, so it must
  // run before this copy.
  std::memcpy(&settings, record.settings, kSourceSettingsSize);
  auto request = std::make_shared<ARRIDecodeRequest>(MakeFrameIdentifier(*this, record), *frame, mDecoderState,
                                                     settings);
  return mQueue->Submit(request) < 0 ? kResultFileError : kResultNoError;
}

std::int32_t ARRIRAWAsyncImporter::OnSelector1(ImportImageRec& record) {
  if (!mQueue || !mDecoderState || !Resolve(record)) return kResultNoError;
  // The answer is 0 however many requests were dropped.
  IgnoreHostResult(mQueue->CancelIdentifier(MakeFrameIdentifier(*this, record)));
  return kResultNoError;
}

std::int32_t ARRIRAWAsyncImporter::OnSelector2() {
  EndRequests();
  return kResultNoError;
}

namespace {

std::int32_t RouteAsyncSelector(std::uint32_t selector, void* parameter) {
  // Handled before anything is read through the parameter, because here the parameter is the
  // importer itself. This delete is the counterpart of the new in CreateAsyncImporter.
  if (selector == kAsyncDestroy) {
    delete static_cast<Importer::AsyncImporter*>(parameter);
    return kResultNoError;
  }
  if (selector > kAsyncSelector6) return kResultNoError;
  // For kAsyncCancelAll the parameter is the object; for the other selectors that get this far it
  // is a record that starts with a pointer to the object.
  auto* object = selector == kAsyncCancelAll ? static_cast<Importer::AsyncImporter*>(parameter)
                                             : ReadPointerAt<Importer::AsyncImporter>(parameter, 0);
  // With no object, only a frame request reports failure; the other selectors have nothing to do
  // and succeed.
  if (object == nullptr) return selector == kAsyncRequestFrame ? kResultFileError : kResultNoError;
  // Meaningless for kAsyncCancelAll, whose parameter is no record; its case below does not use it.
  auto* image = reinterpret_cast<ImportImageRec*>(static_cast<unsigned char*>(parameter) + kAsyncImageRecordOffset);
  switch (selector) {
    case kAsyncRequestFrame: return object->OnSelector0(*image);
    case kAsyncCancelFrame: return object->OnSelector1(*image);
    case kAsyncCancelAll: return object->OnSelector2();
    case kAsyncSelector3: return object->OnSelector3(parameter);
    case kAsyncSelector5: return object->OnSelector5(image);
    case kAsyncSelector6: return object->OnSelector6(parameter);
    default: return kResultNoError;
  }
}

}  // namespace

std::int32_t AsyncImporterEntry(std::uint32_t selector, void* parameter) {
  // The host calls this from its own threads with no guard of ours around it: nothing may leave.
  const std::int32_t answerOnThrow = selector == kAsyncRequestFrame ? kResultFileError : kResultNoError;
  return RunNoThrow(answerOnThrow, [&] { return RouteAsyncSelector(selector, parameter); });
}

}  // namespace ARRIRAW

ImporterAPI::Result ImporterARRIRAW::CreateAsyncImporter(ImporterAPI::AsyncImporterRec& record) {
  using namespace ARRIRAW;
  // The host's own frame duration, so that its times and the importer's frames agree; 0 when the host
  // cannot give one (no suite, a rate of 0), and then no frame request is served.
  std::int64_t frameDuration = 0;
  if (const ImporterAPI::LegacySuite1* legacy = host::HostServices::LegacySuite()) {
    std::int64_t ticks = 0;
    const auto rate = static_cast<std::int32_t>(Header::FrameRate(mFrameMetadata));
    // The header rate counts thousandths of a frame per second, hence the 1000: 24000 over 1000 is
    // 24 frames per second. The ticks are taken only when the call returns 0; otherwise the
    // duration stays 0 and Resolve refuses each request.
    if (legacy->FrameDurationFromRate(rate, 1000, &ticks) == 0) frameDuration = ticks;
  }
  ARRIRAWAsyncImporter* object = nullptr;
  try {
    object = new ARRIRAWAsyncImporter(mClipDecoderState, Header::ActiveImageWidth(mFrameMetadata),
                                      Header::ActiveImageHeight(mFrameMetadata), frameDuration, mStillSequence);
  } catch (const std::exception&) {
    object = nullptr;  // the host gets no object, and every asynchronous selector answers 0
  }
  // The raw pointer passes to the host's record, and the object lives until the entry function
  // receives kAsyncDestroy. The entry is set even when creation failed, so the routing has to cope
  // with a null object.
  record.importer = object;
  record.entry = &AsyncImporterEntry;
  return ImporterAPI::kResultNoError;
}
