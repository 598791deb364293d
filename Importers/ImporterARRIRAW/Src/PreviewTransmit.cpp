#include "PreviewTransmit.h"

#include <algorithm>
#include <future>
#include <utility>

#include <zilcore/threads/RecursiveMutex.h>

#include "AlertGuard.h"
#include "Discard.h"
#include "host/HostServices.h"

namespace ARRIRAW::SettingsDialog {
namespace {

constexpr std::int32_t kFullSize = 1;

// Shared by every dialog of the process; the mutex is held only while values are copied in or out, never
// during a decode or a host call.
struct TransmitState {
  std::int64_t frameIndex = -1;  // −1: nothing to push
  ARRIRAWSourceSettings settings{};
  std::shared_ptr<CW::StillSequence> sequence;
  std::shared_ptr<ARRIRAWDecoderState> decoderState;
  FrameReaderFunc readFrame = nullptr;
  bool pending = false;  // a push task is queued
};

zilcore::threads::RecursiveMutex sTransmitMutex;
TransmitState sTransmitState;
std::int32_t sQueuedPushes = 0;
std::int32_t sMostQueuedPushes = 0;

}  // namespace

std::unique_ptr<PreviewTransmitter> PreviewTransmitter::Start(std::uint32_t width, std::uint32_t height,
                                                              std::int64_t frameDuration,
                                                              ImporterAPI::TransmitCallback callback,
                                                              void* context) {
  const ImporterAPI::TransmitInvocationSuite1* suite = host::HostServices::TransmitSuite();
  if (suite == nullptr) return nullptr;
  std::unique_ptr<PreviewTransmitter> transmitter(
      new PreviewTransmitter(suite, ImporterAPI::MakeTransmitInvocation(width, height, frameDuration)));
  if (suite->RegisterInvocation(&transmitter->mTransmitInvocation, callback, context) != 0) return nullptr;
  // From here the destructor unregisters, whether or not an executor can be made.
  transmitter->mRegistered = true;
  transmitter->mTransmitExecutor =
      zilcore::threads::CreateSubExecutor(zilcore::threads::GetCPUBoundExecutor(), 1);
  return transmitter;
}

PreviewTransmitter::PreviewTransmitter(const ImporterAPI::TransmitInvocationSuite1* suite,
                                       const ImporterAPI::TransmitInvocationRec& invocation)
    : mSuite(suite), mTransmitInvocation(invocation) {}

PreviewTransmitter::~PreviewTransmitter() {
  if (mTransmitExecutor) {
    {
      zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
      sTransmitState.frameIndex = -1;
      sTransmitState.sequence.reset();
      sTransmitState.decoderState.reset();
      sTransmitState.readFrame = nullptr;
    }
    DrainExecutor();
    // Every queued task has run, so none is pending; a dialog opened later starts afresh.
    zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
    sTransmitState.pending = false;
  }
  // An invocation the host no longer knows is as good as unregistered.
  if (mRegistered) IgnoreHostResult(mSuite->UnregisterInvocation(&mTransmitInvocation));
  mTransmitExecutor.reset();
}

// The executor is serial: once a task posted now has run, every earlier one has too.
void PreviewTransmitter::DrainExecutor() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> drained = done->get_future();
  mTransmitExecutor->Post([done] { done->set_value(); });
  drained.wait();
}

void PreviewTransmitter::Publish(const TransmitFrameRequest& request) {
  if (!mTransmitExecutor) return;
  bool wasPending;
  {
    zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
    sTransmitState.frameIndex = static_cast<std::int32_t>(request.frameIndex);
    if (request.settings != nullptr) sTransmitState.settings = *request.settings;
    sTransmitState.sequence = request.sequence;
    sTransmitState.decoderState = request.decoderState;
    sTransmitState.readFrame = request.readFrame;
    wasPending = std::exchange(sTransmitState.pending, true);
    if (!wasPending) sMostQueuedPushes = std::max(sMostQueuedPushes, ++sQueuedPushes);
  }
  if (!wasPending) {
    const ImporterAPI::TransmitInvocationRec* invocation = &mTransmitInvocation;
    // The executor's thread: a push that fails is a frame the output does not get, nothing more.
    mTransmitExecutor->Post([invocation] { RunNoThrow([invocation] { TransmitCurrentFrame(invocation); }); });
  }
}

std::int32_t MostQueuedPushes() {
  zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
  return sMostQueuedPushes;
}

void ResetQueuedPushes() {
  zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
  sMostQueuedPushes = sQueuedPushes;
}

void TransmitCurrentFrame(const ImporterAPI::TransmitInvocationRec* invocation) {
  // The task works on copies only, so that later edits queue a new task instead of disturbing this one.
  TransmitState copy;
  {
    zilcore::threads::RecursiveMutexLock lock(sTransmitMutex);
    copy = sTransmitState;
    sTransmitState.pending = false;
    --sQueuedPushes;
  }
  const ImporterAPI::TransmitInvocationSuite1* suite = host::HostServices::TransmitSuite();
  if (suite == nullptr) return;
  std::uint32_t wanted = 0;
  // An output that cannot say is taken not to want one.
  IgnoreHostResult(suite->IsFrameWanted(invocation, &wanted));
  if (copy.frameIndex < 0 || wanted == 0 || copy.readFrame == nullptr) return;

  ImporterAPI::VPixHandle frame = nullptr;
  const ImporterAPI::Result read = copy.readFrame(static_cast<std::uint32_t>(copy.frameIndex), kFullSize,
                                                  copy.sequence, &copy.settings, &copy.decoderState, &frame);
  if (read != ImporterAPI::kResultNoError || frame == nullptr) return;
  const ImporterAPI::TransmitFrameEntry entry{frame, {}};
  const ImporterAPI::TransmitPushRec push{ImporterAPI::kTransmitPushTime, ImporterAPI::kTransmitPushWord8,
                                          ImporterAPI::kTransmitPushWord12, &entry, 1};
  // The host takes the frame whatever it answers.
  (void)suite->PushFrame(invocation, &push);
}

}  // namespace ARRIRAW::SettingsDialog
