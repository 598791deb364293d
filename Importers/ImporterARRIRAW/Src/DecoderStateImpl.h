// The decoder state's inside, shared by the units that implement it (pool, settings, frame decode) and by
// the tests that look at its pools.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "DecoderState.h"

namespace ARRIRAW {

// An I/O completion port without a file, closed with its owner.
class CompletionPortHandle {
 public:
  CompletionPortHandle();
  ~CompletionPortHandle();
  CompletionPortHandle(const CompletionPortHandle&) = delete;
  CompletionPortHandle& operator=(const CompletionPortHandle&) = delete;

  // Null when the port could not be made.
  HANDLE Get() const { return mHandle; }

 private:
  HANDLE mHandle = nullptr;
};

// What the decoder state keeps for one scale divisor: the SDK settings of that size, the lock under which a
// record is applied to them, the idle decoders and how many decoders were ever made.
struct DecoderPool {
  DecoderPool() = default;
  // Destroys the idle decoders, then closes their list.
  ~DecoderPool();
  DecoderPool(const DecoderPool&) = delete;
  DecoderPool& operator=(const DecoderPool&) = delete;

  ArriRaw::ArriRawDecoderSettings settings;
  // Applying a record to the shared settings and setting a decoder up with them is one step: concurrent
  // decodes at the same divisor take turns for it (the development itself runs in parallel).
  std::mutex settingsMutex;
  // Idle decoders, used as a lock-free list that nobody ever waits on.
  CompletionPortHandle idleDecoders;
  std::atomic<int> decodersMade{0};
};

class DecoderState;

// One idle SDK decoder taken from the pool of a scale divisor, or a new one when the pool was empty. The
// decoder goes back to its pool when the lease ends, on every way out. A divisor without a pool leases none.
class DecoderLease {
 public:
  DecoderLease(DecoderState& state, std::int32_t scaleDivisor);
  ~DecoderLease();
  DecoderLease(const DecoderLease&) = delete;
  DecoderLease& operator=(const DecoderLease&) = delete;

  ArriRaw::ArriRawImageDecoder* Decoder() const { return mDecoder.get(); }
  // The pool of the lease's divisor; there whenever Decoder() is.
  DecoderPool* Pool() const { return mPool; }

 private:
  DecoderPool* mPool;
  std::unique_ptr<ArriRaw::ArriRawImageDecoder> mDecoder;
};

class DecoderState final : public ARRIRAWDecoderState {
 public:
  DecoderState(std::uint32_t cacheId, const ArriRaw::RawImageMetadata& metadata, FrameExtent extent);

  void DecodeAndRelease(const void* data, std::uint64_t size, std::uint32_t frameNumber, std::int32_t scaleDivisor,
                        const ARRIRAWSourceSettings* settings) override;
  host::FrameBuffer DecodeFrame(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) override;
  zilcore::utility::Guid GetIdentifier() const override { return mIdentifier; }
  std::uint32_t GetCacheId() const override { return mCacheId; }
  bool HasInvalidSettings(std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) override;
  host::FrameBuffer FindCachedFrame(std::uint32_t frameNumber, std::int32_t scaleDivisor,
                                    const ARRIRAWSourceSettings* settings) override;

  // The pool of a served divisor (1 full size, 2 half size); null for any other divisor. The one place that
  // checks a divisor.
  DecoderPool* Pool(std::int32_t scaleDivisor) {
    return scaleDivisor == 1 || scaleDivisor == 2 ? &mPools[scaleDivisor - 1] : nullptr;
  }
  const DecoderPool* Pool(std::int32_t scaleDivisor) const {
    return scaleDivisor == 1 || scaleDivisor == 2 ? &mPools[scaleDivisor - 1] : nullptr;
  }

  // Every pool, full size first.
  DecoderPool (&Pools())[2] { return mPools; }

  // How many SDK decoders the pool of a served divisor has made so far.
  int DecodersMade(std::int32_t scaleDivisor) const { return Pool(scaleDivisor)->decodersMade.load(); }
  const ArriRaw::ArriRawDecoderSettings& Settings(std::int32_t scaleDivisor) const {
    return Pool(scaleDivisor)->settings;
  }

  std::uint32_t ImageWidth() const { return mImageWidth; }
  std::uint32_t ImageHeight() const { return mImageHeight; }
  std::uint32_t ActiveWidth() const { return mActiveWidth; }
  std::uint32_t ActiveHeight() const { return mActiveHeight; }

 private:
  zilcore::utility::Guid mIdentifier;
  std::uint32_t mCacheId;
  FrameExtent mExtent;
  std::uint32_t mImageWidth = 0;
  std::uint32_t mImageHeight = 0;
  std::uint32_t mActiveWidth = 0;
  std::uint32_t mActiveHeight = 0;
  // Destroyed half size first, then full size.
  DecoderPool mPools[2];
};

// A new SDK decoder for a pool, with the recycler as its allocator and the pool's settings; or null.
[[nodiscard]] std::unique_ptr<ArriRaw::ArriRawImageDecoder> CreateDecoder(DecoderPool& pool);

void InitDecoderSettings(DecoderState& state, const ArriRaw::RawImageMetadata& metadata);
[[nodiscard]] bool ValidateDecoderState(const DecoderState& state);
// Updates the pool's settings from the record and sets the leased decoder up with them. The caller holds the
// pool's settings lock.
[[nodiscard]] ArriRaw::ErrorValue ApplySourceSettings(DecoderLease& lease, const ARRIRAWSourceSettings& record);

// Makes every pixel's alpha opaque and brings the samples of a developed bottom-up B, g, r, x picture into
// the host's range, in place; `top` is the picture's top row (the last in memory), `rowBytes` the step
// between rows in memory. False when a row conversion fails.
[[nodiscard]] bool ConvertToHostRange(char* top, std::int32_t rowBytes, std::int32_t width, std::int32_t height);

// The SDK's allocator callbacks, on the host's memory recycler.
[[nodiscard]] ArriRaw::ErrorValue RecyclerAllocate(void** block, std::uint64_t byteCount);
ArriRaw::ErrorValue RecyclerRelease(void** block, std::uint64_t byteCount);

}  // namespace ARRIRAW
