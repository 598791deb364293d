#include "PreviewTransmit.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "AlertGuard.h"
#include "Discard.h"
#include "Instruments.h"
#include "host/HostServices.h"

namespace ARRIRAW::SettingsDialog {

// The mutex is held only while values are copied in or out, never during a decode or a host call.
struct TransmitState {
  struct Request {
    std::int64_t frameIndex = -1;  // −1: nothing to push
    ARRIRAWSourceSettings settings{};
    std::shared_ptr<CW::StillSequence> sequence;
    std::shared_ptr<ARRIRAWDecoderState> decoderState;
    FrameReaderFunc readFrame = nullptr;
  };

  std::mutex mutex;
  Request newest;
  bool pending = false;  // a push task is queued
};

namespace {

constexpr std::int32_t kFullSize = 1;

// Push tasks queued and not yet started, of every transmitter; the benchmark reads its highest to see that
// bursts coalesce.
instruments::Instrument sQueuedPushes("transmit.queuedPushes");

}  // namespace

std::unique_ptr<PreviewTransmitter> PreviewTransmitter::Start(std::uint32_t width, std::uint32_t height,
                                                              std::int64_t frameDuration,
                                                              ImporterAPI::TransmitCallback callback, void* context) {
  const ImporterAPI::TransmitInvocationSuite1* suite = host::HostServices::TransmitSuite();
  if (suite == nullptr) return nullptr;
  std::unique_ptr<PreviewTransmitter> transmitter(
      new PreviewTransmitter(suite, ImporterAPI::MakeTransmitInvocation(width, height, frameDuration)));
  if (suite->RegisterInvocation(&transmitter->mTransmitInvocation, callback, context) != 0) return nullptr;
  // From here the destructor unregisters, whether or not an executor can be made.
  transmitter->mRegistered = true;
  transmitter->mState = std::make_shared<TransmitState>();
  transmitter->mPushTasks.emplace(zilcore::threads::CreateSubExecutor(zilcore::threads::GetCPUBoundExecutor(), 1));
  return transmitter;
}

PreviewTransmitter::PreviewTransmitter(const ImporterAPI::TransmitInvocationSuite1* suite,
                                       const ImporterAPI::TransmitInvocationRec& invocation)
    : mSuite(suite), mTransmitInvocation(invocation) {}

PreviewTransmitter::~PreviewTransmitter() {
  if (mPushTasks) {
    {
      std::lock_guard lock(mState->mutex);
      mState->newest = {};
    }
    // A push under way finishes; one that has not started runs here and finds nothing to push.
    mPushTasks->Wait();
  }
  // An invocation the host no longer knows is as good as unregistered.
  if (mRegistered) IgnoreHostResult(mSuite->UnregisterInvocation(&mTransmitInvocation));
  mPushTasks.reset();
}

void PreviewTransmitter::Publish(const TransmitFrameRequest& request) {
  if (!mPushTasks) return;
  bool wasPending;
  {
    std::lock_guard lock(mState->mutex);
    TransmitState::Request& newest = mState->newest;
    newest.frameIndex = static_cast<std::int32_t>(request.frameIndex);
    if (request.settings != nullptr) newest.settings = *request.settings;
    newest.sequence = request.sequence;
    newest.decoderState = request.decoderState;
    newest.readFrame = request.readFrame;
    wasPending = std::exchange(mState->pending, true);
    if (!wasPending) sQueuedPushes.Add(1);
  }
  if (!wasPending) {
    // The executor's thread (or the end of transmit's): a push that fails is a frame the output does not
    // get, nothing more.
    mPushTasks->Post([state = mState, invocation = &mTransmitInvocation] {
      RunNoThrow([&] { TransmitCurrentFrame(*state, invocation); });
    });
  }
}

void TransmitCurrentFrame(TransmitState& state, const ImporterAPI::TransmitInvocationRec* invocation) {
  // The task works on copies only, so that later edits queue a new task instead of disturbing this one.
  TransmitState::Request copy;
  {
    std::lock_guard lock(state.mutex);
    copy = state.newest;
    state.pending = false;
    sQueuedPushes.Add(-1);
  }
  // Once the end of transmit began there is no frame, and the output is not asked.
  if (copy.frameIndex < 0) return;
  const ImporterAPI::TransmitInvocationSuite1* suite = host::HostServices::TransmitSuite();
  if (suite == nullptr) return;
  std::uint32_t wanted = 0;
  // An output that cannot say is taken not to want one.
  IgnoreHostResult(suite->IsFrameWanted(invocation, &wanted));
  if (wanted == 0 || copy.readFrame == nullptr) return;

  host::FrameBuffer frame = copy.readFrame(static_cast<std::uint32_t>(copy.frameIndex), kFullSize, copy.sequence,
                                           &copy.settings, &copy.decoderState);
  if (!frame) return;
  const ImporterAPI::TransmitFrameEntry entry{frame.Release(), {}};
  const ImporterAPI::TransmitPushRec push{ImporterAPI::kTransmitPushTime, ImporterAPI::kTransmitPushWord8,
                                          ImporterAPI::kTransmitPushWord12, &entry, 1};
  // The host takes the frame whatever it answers.
  IgnoreHostResult(suite->PushFrame(invocation, &push));
}

}  // namespace ARRIRAW::SettingsDialog
