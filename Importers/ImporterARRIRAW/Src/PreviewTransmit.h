// The settings preview's transmit path: while a settings dialog is open on a host with an external output,
// the frame under the scrub slider is decoded at full size on a serial background executor and pushed to
// the host whenever the output wants one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <ImporterAPI/TransmitSuite.h>
#include <zilcore/threads/AsyncThreadedExecutor.h>
#include <zilcore/threads/TaskGroup.h>

#include "FrameImport.h"
#include "SourceSettings.h"

namespace CW {
class StillSequence;
}

namespace ARRIRAW::SettingsDialog {

// What a push reads: the newest preview update's frame and settings.
struct TransmitFrameRequest {
  std::uint32_t frameIndex = 0;
  const ARRIRAWSourceSettings* settings = nullptr;
  std::shared_ptr<CW::StillSequence> sequence;
  std::shared_ptr<ARRIRAWDecoderState> decoderState;
  FrameReaderFunc readFrame = nullptr;
};

// The newest request of one transmitter and whether a push is queued for it, shared with its push tasks.
struct TransmitState;

class PreviewTransmitter {
 public:
  // Registers an invocation for pictures of `width` × `height` lasting `frameDuration` ticks with the host's
  // transmit suite; `callback` runs with `context` whenever the output wants a new frame, on a thread of the
  // host's choosing, until the transmitter is gone. Null when the host has no transmit output or refuses.
  [[nodiscard]] static std::unique_ptr<PreviewTransmitter> Start(std::uint32_t width, std::uint32_t height,
                                                                 std::int64_t frameDuration,
                                                                 ImporterAPI::TransmitCallback callback, void* context);
  // Ends transmit: no push starts after this begins, a running one finishes, then the invocation is
  // unregistered, so the host calls back no more.
  ~PreviewTransmitter();
  PreviewTransmitter(const PreviewTransmitter&) = delete;
  PreviewTransmitter& operator=(const PreviewTransmitter&) = delete;

  // Makes `request` the frame to push and queues a push unless one is queued already; a burst of
  // publications while a push waits gives one push, of the newest. Nothing happens without an executor.
  void Publish(const TransmitFrameRequest& request);

  bool HasExecutor() const { return mPushTasks.has_value(); }
  const ImporterAPI::TransmitInvocationRec& Invocation() const { return mTransmitInvocation; }

 private:
  PreviewTransmitter(const ImporterAPI::TransmitInvocationSuite1* suite,
                     const ImporterAPI::TransmitInvocationRec& invocation);

  const ImporterAPI::TransmitInvocationSuite1* mSuite;
  ImporterAPI::TransmitInvocationRec mTransmitInvocation;
  bool mRegistered = false;
  std::shared_ptr<TransmitState> mState;
  // The push tasks, one after the other on a serial executor; waited for before the invocation goes.
  std::optional<zilcore::threads::TaskGroup> mPushTasks;
};

// One push task: takes the newest request of `state`, asks the output whether it wants a frame, and when it
// does decodes the frame at full size and pushes it.
void TransmitCurrentFrame(TransmitState& state, const ImporterAPI::TransmitInvocationRec* invocation);

}  // namespace ARRIRAW::SettingsDialog
