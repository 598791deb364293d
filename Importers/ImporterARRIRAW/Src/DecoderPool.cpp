// The decoder state's pools: every SDK decoder ever made for a clip is kept, idle ones on one I/O
// completion port per scale divisor, used as lock-free lists that nobody ever waits on.
#include <limits>

#include <zilcore/utility/MemoryRecycler.h>

#include "ArriHeader.h"
#include "DecoderStateImpl.h"

namespace ARRIRAW {
namespace {

constexpr DWORD kIdleListConcurrency = 0x10000;

// The largest frame the host's buffers can hold: four 16-bit samples per pixel, 32-bit row byte counts.
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 32;

bool SizesFitAFrameBuffer(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t rowBytes = std::uint64_t{width} * 8;
  return rowBytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) &&
         rowBytes * height <= kMaxFrameBytes;
}

}  // namespace

ArriRaw::ErrorValue RecyclerAllocate(void** block, std::uint64_t byteCount) {
  *block = zilcore::utility::MemoryRecycler::Allocate(byteCount, byteCount);
  if (*block == nullptr) return ArriRaw::ErrorValue(ArriRaw::ErrorCode::OutOfMemory, "the memory recycler gave no block");
  return {};
}

ArriRaw::ErrorValue RecyclerRelease(void** block, std::uint64_t byteCount) {
  zilcore::utility::MemoryRecycler::Recycle(*block, byteCount);
  *block = nullptr;
  return {};
}

DecoderState::DecoderState(std::uint32_t cacheId, const ArriRaw::RawImageMetadata& metadata) : mCacheId(cacheId) {
  for (HANDLE& list : mIdleDecoders) {
    list = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, kIdleListConcurrency);
  }
  mImageWidth = Header::ImageWidth(metadata);
  mImageHeight = Header::ImageHeight(metadata);
  mActiveWidth = Header::ActiveImageWidth(metadata);
  mActiveHeight = Header::ActiveImageHeight(metadata);
  mIdentifier = zilcore::utility::Guid::CreateUnique();
}

DecoderState::~DecoderState() {
  for (int index = 1; index >= 0; --index) {
    HANDLE list = mIdleDecoders[index];
    if (list == nullptr) continue;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED entry = nullptr;
    while (GetQueuedCompletionStatus(list, &bytes, &key, &entry, 0)) {
      delete reinterpret_cast<ArriRaw::ArriRawImageDecoder*>(entry);
      entry = nullptr;
    }
    CloseHandle(list);
  }
}

DecoderLease::DecoderLease(DecoderState& state, std::int32_t scaleDivisor) : mState(state), mScaleDivisor(scaleDivisor) {
  if (!DecoderState::IsServedDivisor(scaleDivisor)) return;
  HANDLE list = state.mIdleDecoders[scaleDivisor - 1];
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED entry = nullptr;
  if (list != nullptr && GetQueuedCompletionStatus(list, &bytes, &key, &entry, 0) && entry != nullptr) {
    mDecoder.reset(reinterpret_cast<ArriRaw::ArriRawImageDecoder*>(entry));
  } else {
    mDecoder = CreateDecoder(state, scaleDivisor);
  }
}

DecoderLease::~DecoderLease() {
  if (!mDecoder) return;
  HANDLE list = mState.mIdleDecoders[mScaleDivisor - 1];
  auto* decoder = mDecoder.get();
  if (list != nullptr &&
      PostQueuedCompletionStatus(list, 0, 0, reinterpret_cast<LPOVERLAPPED>(decoder))) {
    (void)mDecoder.release();
  }
  // A decoder that cannot go back is destroyed with the lease rather than lost.
}

std::unique_ptr<ArriRaw::ArriRawImageDecoder> CreateDecoder(DecoderState& state, std::int32_t scaleDivisor) {
  if (!DecoderState::IsServedDivisor(scaleDivisor)) return nullptr;
  std::unique_ptr<ArriRaw::ArriRawImageDecoder> decoder;
  try {
    decoder = std::make_unique<ArriRaw::ArriRawImageDecoder>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  ArriRaw::ArriRawMemoryAllocator allocator;
  allocator.allocate = &RecyclerAllocate;
  allocator.release = &RecyclerRelease;
  allocator.reserved = nullptr;
  (void)decoder->setAllocator(allocator);
  {
    std::lock_guard lock(state.mSettingsMutex[scaleDivisor - 1]);
    (void)decoder->setup(state.mDecoderSettings[scaleDivisor - 1]);
  }
  ++state.mDecodersMade[scaleDivisor - 1];
  return decoder;
}

std::shared_ptr<ARRIRAWDecoderState> CreateDecoderState(const ArriRaw::RawImageMetadata& metadata,
                                                        std::int32_t cacheId) {
  auto state = std::make_unique<DecoderState>(static_cast<std::uint32_t>(cacheId), metadata);
  if (state->mIdleDecoders[0] == nullptr || state->mIdleDecoders[1] == nullptr) return nullptr;
  // Sizes no frame buffer can hold, and an active image larger than the image, cannot be decoded.
  if (!SizesFitAFrameBuffer(state->mImageWidth, state->mImageHeight)) return nullptr;
  if (state->mActiveWidth > state->mImageWidth || state->mActiveHeight > state->mImageHeight) return nullptr;
  InitDecoderSettings(*state, metadata);
  if (!ValidateDecoderState(*state)) return nullptr;
  return std::shared_ptr<ARRIRAWDecoderState>(state.release());
}

}  // namespace ARRIRAW
