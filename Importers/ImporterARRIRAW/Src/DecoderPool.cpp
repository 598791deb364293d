// The decoder state's pools: every SDK decoder ever made for a clip is kept, idle ones on one I/O
// completion port per scale divisor, used as lock-free lists that nobody ever waits on.
#include <limits>

#include <zilcore/utility/MemoryRecycler.h>

#include "ArriHeader.h"
#include "DecoderStateImpl.h"
#include "Discard.h"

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

// An idle decoder from the list, or null when the list is empty.
ArriRaw::ArriRawImageDecoder* TakeIdle(HANDLE list) {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED entry = nullptr;
  if (list == nullptr || !GetQueuedCompletionStatus(list, &bytes, &key, &entry, 0)) return nullptr;
  return reinterpret_cast<ArriRaw::ArriRawImageDecoder*>(entry);
}

}  // namespace

CompletionPortHandle::CompletionPortHandle()
    : mHandle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, kIdleListConcurrency)) {}

CompletionPortHandle::~CompletionPortHandle() {
  if (mHandle != nullptr) CloseHandle(mHandle);
}

DecoderPool::~DecoderPool() {
  while (ArriRaw::ArriRawImageDecoder* idle = TakeIdle(idleDecoders.Get())) delete idle;
}

ArriRaw::ErrorValue RecyclerAllocate(void** block, std::uint64_t byteCount) {
  *block = zilcore::utility::MemoryRecycler::Allocate(byteCount, byteCount);
  if (*block == nullptr)
    return ArriRaw::ErrorValue(ArriRaw::ErrorCode::OutOfMemory, "the memory recycler gave no block");
  return {};
}

ArriRaw::ErrorValue RecyclerRelease(void** block, std::uint64_t byteCount) {
  zilcore::utility::MemoryRecycler::Recycle(*block, byteCount);
  *block = nullptr;
  return {};
}

DecoderState::DecoderState(std::uint32_t cacheId, const ArriRaw::RawImageMetadata& metadata, FrameExtent extent)
    : mCacheId(cacheId), mExtent(extent) {
  mImageWidth = Header::ImageWidth(metadata);
  mImageHeight = Header::ImageHeight(metadata);
  mActiveWidth = Header::ActiveImageWidth(metadata);
  mActiveHeight = Header::ActiveImageHeight(metadata);
  mIdentifier = zilcore::utility::Guid::CreateUnique();
}

DecoderLease::DecoderLease(DecoderState& state, std::int32_t scaleDivisor) : mPool(state.Pool(scaleDivisor)) {
  if (mPool == nullptr) return;
  mDecoder.reset(TakeIdle(mPool->idleDecoders.Get()));
  if (!mDecoder) mDecoder = CreateDecoder(*mPool);
}

DecoderLease::~DecoderLease() {
  if (!mDecoder) return;
  HANDLE list = mPool->idleDecoders.Get();
  if (list != nullptr && PostQueuedCompletionStatus(list, 0, 0, reinterpret_cast<LPOVERLAPPED>(mDecoder.get()))) {
    // The list holds it now.
    ReleaseToHolder(mDecoder);
  }
  // A decoder that cannot go back is destroyed with the lease rather than lost.
}

std::unique_ptr<ArriRaw::ArriRawImageDecoder> CreateDecoder(DecoderPool& pool) {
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
  IgnoreSdkResult(decoder->setAllocator(allocator));
  {
    std::lock_guard lock(pool.settingsMutex);
    IgnoreSdkResult(decoder->setup(pool.settings));
  }
  ++pool.decodersMade;
  return decoder;
}

std::shared_ptr<ARRIRAWDecoderState> CreateDecoderState(const ArriRaw::RawImageMetadata& metadata, std::int32_t cacheId,
                                                        FrameExtent extent) {
  auto state = std::make_unique<DecoderState>(static_cast<std::uint32_t>(cacheId), metadata, extent);
  for (const DecoderPool& pool : state->Pools()) {
    if (pool.idleDecoders.Get() == nullptr) return nullptr;
  }
  // Sizes no frame buffer can hold, and an active image larger than the image, cannot be decoded.
  if (!SizesFitAFrameBuffer(state->ImageWidth(), state->ImageHeight())) return nullptr;
  if (state->ActiveWidth() > state->ImageWidth() || state->ActiveHeight() > state->ImageHeight()) return nullptr;
  InitDecoderSettings(*state, metadata);
  if (!ValidateDecoderState(*state)) return nullptr;
  return std::shared_ptr<ARRIRAWDecoderState>(state.release());
}

}  // namespace ARRIRAW
