#include "ARRIDecodeRequest.h"

#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <BXTFoundation/File.h>
#include <zilcore/utility/Murmur3Mixer.h>

#include "AlertGuard.h"
#include "DecoderState.h"
#include "Discard.h"
#include "FrameFile.h"
#include "host/HostServices.h"

namespace ARRIRAW {
namespace {

constexpr std::uint64_t kIdentifierSeed = 0xC29DE5B8264CD69E;
constexpr std::string_view kIdentifierText = "ARRIRAW Frame Identifier Hash";
constexpr std::uint32_t kNoCaching = 0xFFFFFFFF;
constexpr std::int32_t kAccessReadWrite = ImporterAPI::kVPixAccessReadWrite;
constexpr std::int32_t kFailedPhase = BXT::kErrorIO;

// The bytes a raw buffer holds, from what every buffer record carries: its rows and the bytes of each,
// whatever pixel format the cache gave it.
std::uint64_t RawCapacity(ImporterAPI::VPixHandle raw) {
  if (raw == nullptr || *raw == nullptr) return 0;
  const ImporterAPI::VPixBufferRec& record = **raw;
  if (record.rowBytes <= 0 || record.bottom <= record.top) return 0;
  return std::uint64_t(record.rowBytes) * std::uint64_t(record.bottom - record.top);
}

char* PixelAddress(ImporterAPI::VPixHandle buffer) {
  const ImporterAPI::VPixSuite1* vpix = host::HostServices::VPixSuite();
  char* address = nullptr;
  if (vpix == nullptr || vpix->GetPixelAddress(buffer, kAccessReadWrite, &address) != 0) return nullptr;
  return address;
}

}  // namespace

std::uint64_t AlignedReadLength(std::uint64_t fileSize, std::uint32_t alignment) {
  const std::uint64_t a = alignment == 0 ? 1 : alignment;
  return (fileSize - 1 + a) / a * a;
}

BXT::String FrameFileName(const ARRIRAWAsyncImporter& importer, const ImporterAPI::ImportImageRec& record) {
  const std::optional<RequestedFrame> frame = importer.Resolve(record);
  return frame ? frame->fileName : BXT::String();
}

zilcore::utility::Guid MakeFrameIdentifier(const ARRIRAWDecoderState& decoderState, const RequestedFrame& frame) {
  zilcore::utility::Murmur3Mixer mixer(kIdentifierSeed, kIdentifierSeed);
  mixer.Add(kIdentifierText);
  mixer.Add(zilcore::utility::Guid::GuidToBytes(decoderState.GetIdentifier()));
  mixer.Add(std::u16string_view(frame.fileName));
  mixer.Add(frame.scaleDivisor);
  mixer.Add(frame.settings, static_cast<std::size_t>(frame.settingsLength));
  return mixer.ToGuid();
}

ARRIDecodeRequest::ARRIDecodeRequest(zilcore::utility::Guid identifier, const RequestedFrame& frame,
                                     std::shared_ptr<ARRIRAWDecoderState> decoderState)
    : mIdentifier(identifier),
      mScaleDivisor(frame.scaleDivisor),
      mFrameIndex(frame.frameIndex),
      mFileName(frame.fileName),
      mDecoderState(std::move(decoderState)),
      mSettings{} {
  std::memcpy(&mSettings, frame.settings, kSourceSettingsSize);
}

ARRIDecodeRequest::~ARRIDecodeRequest() {
  mReader.Close();
  mRawFrame.Reset();
  mIOComplete.clear();
}

bool ARRIDecodeRequest::FindCachedRawFrame() {
  const std::uint32_t cacheId = mDecoderState->GetCacheId();
  const ImporterAPI::VPixCacheSuite6* cache = host::HostServices::VPixCacheSuite();
  if (cacheId == kNoCaching || cache == nullptr) return false;
  host::FrameBuffer found;
  if (cache->FindRawFrame(static_cast<std::int32_t>(cacheId), static_cast<std::int32_t>(mFrameIndex),
                          found.Receive()) != 0 ||
      !found) {
    return false;
  }
  // Bytes of a shorter file than the one on disk now are not this frame's: read it again.
  if (RawCapacity(found.Get()) < mFileSize) return false;
  mRawFrame = std::move(found);
  return true;
}

std::int32_t ARRIDecodeRequest::StartRead(IOCompletion& completion) {
  // The frame's own bytes, as the synchronous import reads them: a file padded past its frame costs no more.
  if (const BXT::Result sized = FrameLengthOnDisk(mFileName, mFileSize); BXT::Failed(sized)) return sized;
  if (mFileSize == 0) return CW::kResultNoReadNeeded;
  if (FindCachedRawFrame()) return CW::kResultNoReadNeeded;
  if (const BXT::Result opened = BXT::AsyncFileReader::Open(mFileName, mReader); BXT::Failed(opened)) return opened;

  const std::uint32_t alignment = mReader.GetReadAlignment();
  const std::uint64_t length = AlignedReadLength(mFileSize, alignment);
  // One read takes a signed 32-bit length: a larger file cannot be read so and gets no buffer.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return BXT::kResultRawBufferFailed;
  const ImporterAPI::VPixCreator2Suite3* creator = host::HostServices::VPixCreatorSuite();
  host::FrameBuffer raw;
  if (creator == nullptr ||
      creator->CreateRawBuffer(raw.Receive(), kAccessReadWrite, static_cast<std::uint32_t>(length), alignment) != 0 ||
      !raw) {
    return BXT::kResultRawBufferFailed;
  }
  char* address = PixelAddress(raw.Get());
  if (address == nullptr) return BXT::kResultRawBufferFailed;
  mRawFrame = std::move(raw);

  mIOComplete = std::move(completion);
  mSelfDuringRead = std::static_pointer_cast<ARRIDecodeRequest>(shared_from_this());
  const BXT::Result queued = mReader.QueueReadRequest(0, static_cast<std::uint32_t>(length), address,
                                                      &ARRIDecodeRequest::OnReadComplete, this, nullptr, nullptr);
  if (BXT::Failed(queued)) {
    mIOComplete.clear();
    mSelfDuringRead.reset();
    return queued;
  }
  return 0;
}

std::int32_t ARRIDecodeRequest::InitiateIO(IOCompletion completion) {
  std::int32_t started = kFailedPhase;
  if (RunNoThrow([&] { started = StartRead(completion); })) return started;
  // Nothing was queued (queueing is the last step): the negative answer is the request's one signal. The
  // queue hears of a completion only after an answer of 0.
  mIOComplete.clear();
  mSelfDuringRead.reset();
  return kFailedPhase;
}

void ARRIDecodeRequest::OnReadComplete(void* context, void*, void*, std::uint32_t bytesRead, std::int32_t status) {
  auto* request = static_cast<ARRIDecodeRequest*>(context);
  // The completion goes last: it is the queue's sign that the read let go of the request, so the request
  // (possibly its last reference, here) is dropped before it.
  IOCompletion complete = std::move(request->mIOComplete);
  std::shared_ptr<ARRIDecodeRequest> self = std::move(request->mSelfDuringRead);
  // The reader's thread is the host's: nothing may leave.
  RunNoThrow([&] {
    // Fewer bytes than the file holds is a failed read: nothing is decoded past what arrived.
    if (status >= 0 && bytesRead < request->mFileSize) status = kFailedPhase;
    const std::uint32_t cacheId = request->mDecoderState->GetCacheId();
    const ImporterAPI::VPixCacheSuite6* cache = host::HostServices::VPixCacheSuite();
    if (status >= 0 && cacheId != kNoCaching && cache != nullptr) {
      IgnoreHostResult(cache->AddRawFrame(static_cast<std::int32_t>(cacheId), request->mRawFrame.Get(),
                                          static_cast<std::int32_t>(request->mFrameIndex)));
    }
    if (complete) complete(status);
  });
  self.reset();
}

std::int32_t ARRIDecodeRequest::DoCPUProcessing() {
  // A decode that throws makes no frame; the request is over all the same.
  RunNoThrow([&] {
    mReader.Close();
    if (!mRawFrame) return;
    if (const char* bytes = PixelAddress(mRawFrame.Get())) {
      mDecoderState->DecodeAndRelease(bytes, mFileSize, mFrameIndex, mScaleDivisor, &mSettings);
    }
  });
  mRawFrame.Reset();
  return 0;
}

}  // namespace ARRIRAW
