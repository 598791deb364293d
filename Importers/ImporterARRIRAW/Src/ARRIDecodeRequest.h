// One asynchronous frame request: its read phase fetches the frame file through the host's asynchronous
// reader into a host raw buffer (or finds the file's bytes in the host's raw-frame cache), its decode phase
// develops them through the clip's decoder state into the host's frame cache. Its identifier names the
// decoded picture, so that the queue recognises requests for the same frame.
#pragma once

#include <cstdint>
#include <memory>

#include <BXTFoundation/AsyncFileReader.h>
#include <BXTFoundation/String.h>
#include <Clipworks/DecodeRequest.h>
#include <ImporterAPI/SelectorRecords.h>
#include <zilcore/utility/Guid.h>

#include "ARRIRAWAsyncImporter.h"
#include "SourceSettings.h"
#include "host/FrameBuffer.h"

namespace ARRIRAW {

class ARRIRAWDecoderState;

class ARRIDecodeRequest final : public CW::IdentifiedDecodeRequest {
 public:
  // The request for a resolved frame; keeps a copy of its settings record.
  ARRIDecodeRequest(zilcore::utility::Guid identifier, const RequestedFrame& frame,
                    std::shared_ptr<ARRIRAWDecoderState> decoderState);
  ~ARRIDecodeRequest() override;

  // 0 with the read under way, kResultNoReadNeeded (an empty file, or the bytes already cached), or a
  // negative result: the size or the file could not be had, kResultRawBufferFailed, or the read could not
  // be queued. Nothing escapes: an exception gives a negative answer, and the completion is not called.
  std::int32_t InitiateIO(IOCompletion completion) override;
  // Decodes the bytes held, if any, into the frame cache and lets them go; always 0.
  std::int32_t DoCPUProcessing() override;
  zilcore::utility::Guid GetIdentifier() override { return mIdentifier; }

  // The reader's callback: the first context is the request.
  static void OnReadComplete(void* request, void*, void*, std::uint32_t bytesRead, std::int32_t status);

 private:
  std::int32_t StartRead(IOCompletion& completion);
  bool FindCachedRawFrame();

  zilcore::utility::Guid mIdentifier;
  std::int32_t mScaleDivisor;
  std::uint32_t mFrameIndex;
  BXT::String mFileName;
  std::shared_ptr<ARRIRAWDecoderState> mDecoderState;
  BXT::AsyncFileReader mReader;
  IOCompletion mIOComplete;
  host::FrameBuffer mRawFrame;
  std::uint64_t mFileSize = 0;
  ARRIRAWSourceSettings mSettings;
  // Held from the read's start to its completion, so that the request outlives the reader's use of it.
  std::shared_ptr<ARRIDecodeRequest> mSelfDuringRead;
};

// The read length of a file: its size rounded up to the reader's alignment (a power of two), in 64 bits.
std::uint64_t AlignedReadLength(std::uint64_t fileSize, std::uint32_t alignment);

// The frame file a request names (empty for a request that Resolve does not serve).
BXT::String FrameFileName(const ARRIRAWAsyncImporter& importer, const ImporterAPI::ImportImageRec& record);
// The identifier of a resolved frame: a hash of the clip open (the decoder state's identifier), the file, the
// scale divisor and the settings record's bytes as long as the host holds them.
zilcore::utility::Guid MakeFrameIdentifier(const ARRIRAWDecoderState& decoderState, const RequestedFrame& frame);

}  // namespace ARRIRAW
