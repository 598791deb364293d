/*
 * Turns a file path into an open clip by finding its still sequence, then having ReadFirstFrame
 * read and parse frame 0 and build the decoder state that OpenFile keeps in the instance.
 */
#include "ClipOpen.h"

#include <Clipworks/StillSequence.h>
#include <zilcore/utility/RecycledMemory.h>

#include "ArriHeader.h"
#include "DecoderState.h"
#include "Discard.h"
#include "FrameFile.h"
#include "ImporterARRIRAW.h"

namespace ARRIRAW {

ImporterAPI::Result ReadFirstFrame(std::int32_t cacheId, std::shared_ptr<CW::StillSequence> sequence,
                                   ArriRaw::RawImageMetadata& metadata,
                                   std::shared_ptr<ARRIRAWDecoderState>& decoderState, FrameExtent extent) {
  BXT::String name;
  // A sequence that cannot name its first frame leaves the name empty, which answers below.
  if (sequence) IgnoreHostResult(sequence->GenerateNthFileName(0, name));
  if (name.empty()) return ImporterAPI::kResultFileError;
  zilcore::utility::RecycledMemory block;
  if (ReadFrameFile(name, block) != FrameFileRead::kRead) return ImporterAPI::kResultFileError;
  {
    ArriRaw::ArriRawImageDecoder parser;
    if (parser.read(metadata, block.Get(), block.GetSize()).isError()) return ImporterAPI::kResultFileError;
  }
  // The metadata is already filled at this point, so a caller that gets an error from here on
  // still has the parsed header.
  if (Header::HeaderVersion(metadata) < 3) return ImporterAPI::kResultFileError;
  decoderState = CreateDecoderState(metadata, cacheId, extent);
  return decoderState ? ImporterAPI::kResultNoError : ImporterAPI::kResultFailed;
}

}  // namespace ARRIRAW

ImporterAPI::Result ImporterARRIRAW::OpenFile(std::uint64_t* fileReference, ImporterAPI::OpenFileRec& record) {
  // An identifier of 0xFFFFFFFF becomes −1 here, the value that turns frame caching off.
  mCacheId = static_cast<std::int32_t>(record.cacheId);
  const BXT::String path = BXT::MakeStringFromTerminated(record.path);
  mStillSequence = CW::CreateStillSequenceFromExampleFile(path);
  if (!mStillSequence) return ImporterAPI::kResultFileError;
  // A first frame that cannot be read does not fail the open: the sequence stays, and only the
  // file reference is left untouched.
  if (ARRIRAW::ReadFirstFrame(mCacheId, mStillSequence, mFrameMetadata, mClipDecoderState) ==
      ImporterAPI::kResultNoError) {
    if (fileReference != nullptr) *fileReference = 1;
  }
  return ImporterAPI::kResultNoError;
}
