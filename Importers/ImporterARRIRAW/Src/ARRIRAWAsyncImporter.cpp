#include "ARRIRAWAsyncImporter.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/AsyncImporterRecords.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "AlertGuard.h"
#include "ArriHeader.h"
#include "ARRIDecodeRequest.h"
#include "DecoderState.h"
#include "Discard.h"
#include "FrameImport.h"
#include "ImporterARRIRAW.h"
#include "host/HostServices.h"

namespace ARRIRAW {

std::weak_ptr<zilcore::threads::AsyncThreadedExecutor> sDecodeExecutor;
std::mutex sDecodeExecutorMutex;

namespace {

using namespace ImporterAPI;

// The host's queue arguments: as many requests under way as the queue itself sees fit for the executor's
// threads, twice that many completed frames remembered, requests started in the order they came.
constexpr std::int32_t kRequestsUnderWay = -1;
constexpr std::int32_t kCompletedRemembered = -2;
constexpr bool kLastInFirstOut = false;

}  // namespace

std::shared_ptr<CW::IdentifiedDecodeQueue> CreateDecodeQueue() {
  const std::lock_guard lock(sDecodeExecutorMutex);
  zilcore::threads::AsyncThreadedExecutorPtr executor = sDecodeExecutor.lock();
  if (!executor) {
    executor = zilcore::threads::CreateSubExecutor(zilcore::threads::GetCPUBoundExecutor(), -1);
    sDecodeExecutor = executor;
  }
  return CW::CreateIdentifiedDecodeQueue(executor, kRequestsUnderWay, kCompletedRemembered, kLastInFirstOut);
}

ARRIRAWAsyncImporter::ARRIRAWAsyncImporter(std::shared_ptr<ARRIRAWDecoderState> decoderState, std::uint32_t activeWidth,
                                           std::uint32_t activeHeight, std::int64_t frameDuration,
                                           std::shared_ptr<CW::StillSequence> stillSequence)
    : mDecoderState(std::move(decoderState)),
      mActiveWidth(activeWidth),
      mActiveHeight(activeHeight),
      mFrameDuration(frameDuration),
      mStillSequence(std::move(stillSequence)),
      mQueue(CreateDecodeQueue()) {}

ARRIRAWAsyncImporter::~ARRIRAWAsyncImporter() {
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
  frame.settings = record.settings;
  frame.settingsLength = record.settingsLength;
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  frame.frameIndex = FrameIndexForTime(record.time, mFrameDuration, frames);
  // An index the clip has no file for leaves the name empty, which the read then refuses.
  if (mStillSequence) {
    IgnoreHostResult(mStillSequence->GenerateNthFileName(static_cast<std::int32_t>(frame.frameIndex), frame.fileName));
  }
  return frame;
}

std::int32_t ARRIRAWAsyncImporter::OnSelector0(ImportImageRec& record) {
  if (!mQueue) return kResultFileError;
  const std::optional<RequestedFrame> frame = Resolve(record);
  if (!frame) return kResultFileError;
  auto request =
      std::make_shared<ARRIDecodeRequest>(MakeFrameIdentifier(*mDecoderState, *frame), *frame, mDecoderState);
  return mQueue->Submit(request) < 0 ? kResultFileError : kResultNoError;
}

std::int32_t ARRIRAWAsyncImporter::OnSelector1(ImportImageRec& record) {
  if (!mQueue) return kResultNoError;
  const std::optional<RequestedFrame> frame = Resolve(record);
  if (!frame) return kResultNoError;
  // The answer is 0 however many requests were dropped.
  IgnoreHostResult(mQueue->CancelIdentifier(MakeFrameIdentifier(*mDecoderState, *frame)));
  return kResultNoError;
}

std::int32_t ARRIRAWAsyncImporter::OnSelector2() {
  EndRequests();
  return kResultNoError;
}

namespace {

using Importer::AsyncImporter;

// Where an asynchronous selector finds its object, what the host hears when there is none (or when the
// operation throws), and what it runs.
struct AsyncRoute {
  std::uint32_t selector;
  enum class Object { kFirstWordOfRecord, kParameterItself } object;
  std::int32_t failed;
  std::int32_t (*run)(AsyncImporter& object, void* parameter);
};

ImportImageRec& ImageOf(void* record) {
  return *reinterpret_cast<ImportImageRec*>(static_cast<unsigned char*>(record) + kAsyncImageRecordOffset);
}

constexpr AsyncRoute::Object kInRecord = AsyncRoute::Object::kFirstWordOfRecord;
constexpr AsyncRoute::Object kItself = AsyncRoute::Object::kParameterItself;

constexpr AsyncRoute kAsyncRoutes[] = {
    // Decode this frame into the host's frame cache ahead of time: 0 when queued, 2 when not.
    {kAsyncRequestFrame, kInRecord, kResultFileError,
     [](AsyncImporter& object, void* record) { return object.OnSelector0(ImageOf(record)); }},
    // Drop the queued requests of this frame.
    {kAsyncCancelFrame, kInRecord, kResultNoError,
     [](AsyncImporter& object, void* record) { return object.OnSelector1(ImageOf(record)); }},
    // Drop every queued request and wait for those under way.
    {kAsyncCancelAll, kItself, kResultNoError, [](AsyncImporter& object, void*) { return object.OnSelector2(); }},
    // Served by the base: 3.
    {kAsyncSelector3, kInRecord, kResultNoError,
     [](AsyncImporter& object, void* record) { return object.OnSelector3(record); }},
    // Destroy the object: its requests end first, then the clip's objects it holds are let go.
    {kAsyncDestroy, kItself, kResultNoError,
     [](AsyncImporter& object, void*) {
       delete &object;
       return kResultNoError;
     }},
    // Served by the base, given the record from its image on: 1.
    {kAsyncSelector5, kInRecord, kResultNoError,
     [](AsyncImporter& object, void* record) { return object.OnSelector5(&ImageOf(record)); }},
    // Served by the base: 1.
    {kAsyncSelector6, kInRecord, kResultNoError,
     [](AsyncImporter& object, void* record) { return object.OnSelector6(record); }},
};

}  // namespace

std::int32_t AsyncImporterEntry(std::uint32_t selector, void* parameter) {
  const auto route = std::find_if(std::begin(kAsyncRoutes), std::end(kAsyncRoutes),
                                  [selector](const AsyncRoute& row) { return row.selector == selector; });
  if (route == std::end(kAsyncRoutes)) return kResultNoError;
  // The host calls this from its own threads with no guard of ours around it: nothing may leave.
  return RunNoThrow(route->failed, [&] {
    AsyncImporter* object =
        route->object == kItself ? static_cast<AsyncImporter*>(parameter) : ReadPointerAt<AsyncImporter>(parameter, 0);
    return object != nullptr ? route->run(*object, parameter) : route->failed;
  });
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
    if (legacy->FrameDurationFromRate(rate, 1000, &ticks) == 0) frameDuration = ticks;
  }
  std::unique_ptr<ARRIRAWAsyncImporter> object;
  try {
    object = std::make_unique<ARRIRAWAsyncImporter>(mClipDecoderState, Header::ActiveImageWidth(mFrameMetadata),
                                                    Header::ActiveImageHeight(mFrameMetadata), frameDuration,
                                                    mStillSequence);
  } catch (const std::exception&) {
    // The host gets no object, and every asynchronous selector answers 0.
  }
  // The host's from here: asynchronous selector 4 destroys it.
  record.importer = object.release();
  record.entry = &AsyncImporterEntry;
  return ImporterAPI::kResultNoError;
}
