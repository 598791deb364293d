// The asynchronous importer of an open clip (selector 46): an object and the entry function through which
// the host asks for frames ahead of time. Each frame request becomes a decode request (ARRIDecodeRequest.h) on
// an identified decode queue; every queue of the process runs on one shared sub-executor of the host's
// CPU-bound executor.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <BXTFoundation/String.h>
#include <Clipworks/IdentifiedDecodeQueue.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilcore/threads/AsyncThreadedExecutor.h>

namespace CW {
class StillSequence;
}

namespace Importer {

// The host's view of an asynchronous importer: one operation per asynchronous selector, in the order of the
// host's table. Answers of the base: 1 for what an importer may serve, 3 for selector 3.
class AsyncImporter {
 public:
  virtual ~AsyncImporter() = default;                                           // 4
  virtual std::int32_t OnSelector0(ImporterAPI::ImportImageRec&) { return 1; }  // 0
  virtual std::int32_t OnSelector1(ImporterAPI::ImportImageRec&) { return 1; }  // 1
  virtual std::int32_t OnSelector5(void* /*record*/) { return 1; }              // 5: the record from byte 12 on
  virtual std::int32_t OnSelector2() { return 1; }                              // 2
  virtual std::int32_t OnSelector6(void* /*parameter*/) { return 1; }           // 6
  virtual std::int32_t OnSelector3(void* /*parameter*/) { return 3; }           // 3
};

}  // namespace Importer

namespace ARRIRAW {

class ARRIRAWDecoderState;

// What a frame request asks for, once it is known to be one the importer can serve: resolved once per
// request, and everything the request and its identifier are made from.
struct RequestedFrame {
  std::uint32_t frameIndex;
  std::int32_t scaleDivisor;
  BXT::String fileName;  // empty when the clip has no file for the index
  // The settings record as the host holds it (at least a record long), valid while the host's call lasts.
  const void* settings;
  std::int32_t settingsLength;
};

class ARRIRAWAsyncImporter final : public Importer::AsyncImporter {
 public:
  ARRIRAWAsyncImporter(std::shared_ptr<ARRIRAWDecoderState> decoderState, std::uint32_t activeWidth,
                       std::uint32_t activeHeight, std::int64_t frameDuration,
                       std::shared_ptr<CW::StillSequence> stillSequence);
  // Drops the queued requests and waits for those under way before the clip's objects are let go.
  ~ARRIRAWAsyncImporter() override;

  // A frame request: 0 when queued (or already queued, under way or done), 2 when nothing was queued.
  std::int32_t OnSelector0(ImporterAPI::ImportImageRec& record) override;
  // Drops the queued requests of that frame; always 0.
  std::int32_t OnSelector1(ImporterAPI::ImportImageRec& record) override;
  // Drops every queued request and waits for those under way; always 0.
  std::int32_t OnSelector2() override;

  // The frame a request asks for; nothing when it cannot be served: no decoder state, no frame duration,
  // a width that gives no served scale divisor, no settings record or one shorter than a settings record.
  std::optional<RequestedFrame> Resolve(const ImporterAPI::ImportImageRec& record) const;

  const std::shared_ptr<ARRIRAWDecoderState>& DecoderState() const { return mDecoderState; }
  const std::shared_ptr<CW::StillSequence>& StillSequence() const { return mStillSequence; }
  std::int64_t FrameDuration() const { return mFrameDuration; }

 private:
  void EndRequests();

  std::shared_ptr<ARRIRAWDecoderState> mDecoderState;
  std::uint32_t mActiveWidth;
  [[maybe_unused]] std::uint32_t mActiveHeight;  // kept beside the width; the divisor comes from the width alone
  std::int64_t mFrameDuration;
  std::shared_ptr<CW::StillSequence> mStillSequence;
  std::shared_ptr<CW::IdentifiedDecodeQueue> mQueue;
};

// The function handed to the host with the object. No exception leaves it: a failed selector 0 answers 2,
// any other 0.
std::int32_t AsyncImporterEntry(std::uint32_t selector, void* parameter);

// A queue on the process's shared decode sub-executor, made anew when no queue holds it any more.
std::shared_ptr<CW::IdentifiedDecodeQueue> CreateDecodeQueue();

// The shared sub-executor, held only by the queues, and the lock under which it is found or made (taken
// by nothing that takes it again; constant-initialised, so there from the library's load on).
extern std::weak_ptr<zilcore::threads::AsyncThreadedExecutor> sDecodeExecutor;
extern std::mutex sDecodeExecutorMutex;

}  // namespace ARRIRAW
