// The decoder state's inside, shared by the units that implement it (pool, settings, frame decode) and by
// the tests that look at its pools.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "DecoderState.h"

namespace ARRIRAW {

class DecoderState;

// One idle SDK decoder taken from the pool of a scale divisor, or a new one when the pool was empty. The
// decoder goes back to its pool when the lease ends, on every way out.
class DecoderLease {
 public:
  DecoderLease(DecoderState& state, std::int32_t scaleDivisor);
  ~DecoderLease();
  DecoderLease(const DecoderLease&) = delete;
  DecoderLease& operator=(const DecoderLease&) = delete;

  ArriRaw::ArriRawImageDecoder* Decoder() const { return mDecoder.get(); }
  std::int32_t ScaleDivisor() const { return mScaleDivisor; }

 private:
  DecoderState& mState;
  std::int32_t mScaleDivisor;
  std::unique_ptr<ArriRaw::ArriRawImageDecoder> mDecoder;
};

class DecoderState final : public ARRIRAWDecoderState {
 public:
  DecoderState(std::uint32_t cacheId, const ArriRaw::RawImageMetadata& metadata);
  ~DecoderState() override;

  void DecodeAndRelease(const void* data, std::uint64_t size, std::uint32_t frameNumber, std::int32_t scaleDivisor,
                        const ARRIRAWSourceSettings* settings) override;
  ImporterAPI::VPixHandle DecodeFrame(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                      std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) override;
  zilcore::utility::Guid GetIdentifier() const override { return mIdentifier; }
  std::uint32_t GetCacheId() const override { return mCacheId; }
  bool HasInvalidSettings(std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) override;
  ImporterAPI::VPixHandle FindCachedFrame(std::uint32_t frameNumber, std::int32_t scaleDivisor,
                                          const ARRIRAWSourceSettings* settings) override;

  static bool IsServedDivisor(std::int32_t scaleDivisor) { return scaleDivisor == 1 || scaleDivisor == 2; }

  // How many SDK decoders the pool of a divisor has made so far.
  int DecodersMade(std::int32_t scaleDivisor) const { return mDecodersMade[scaleDivisor - 1].load(); }
  const ArriRaw::ArriRawDecoderSettings& Settings(std::int32_t scaleDivisor) const {
    return mDecoderSettings[scaleDivisor - 1];
  }

  zilcore::utility::Guid mIdentifier;
  std::uint32_t mCacheId;
  std::uint32_t mImageWidth = 0;
  std::uint32_t mImageHeight = 0;
  std::uint32_t mActiveWidth = 0;
  std::uint32_t mActiveHeight = 0;
  ArriRaw::ArriRawDecoderSettings mDecoderSettings[2];
  HANDLE mIdleDecoders[2] = {nullptr, nullptr};

  // Applying a record to the shared settings of a divisor and setting a decoder up with them is one step:
  // concurrent decodes at the same divisor take turns for it (the development itself runs in parallel).
  std::mutex mSettingsMutex[2];
  std::atomic<int> mDecodersMade[2] = {0, 0};
};

// A new SDK decoder for a divisor, with the recycler as its allocator and the divisor's settings; or null.
std::unique_ptr<ArriRaw::ArriRawImageDecoder> CreateDecoder(DecoderState& state, std::int32_t scaleDivisor);

void InitDecoderSettings(DecoderState& state, const ArriRaw::RawImageMetadata& metadata);
bool ValidateDecoderState(const DecoderState& state);
// Updates the divisor's settings from the record and sets the leased decoder up with them. The caller holds
// the divisor's settings lock.
ArriRaw::ErrorValue ApplySourceSettings(DecoderState& state, DecoderLease& lease,
                                        const ARRIRAWSourceSettings& record, std::int32_t scaleDivisor);

// Makes every pixel's alpha opaque and brings the samples of a developed bottom-up B, g, r, x picture into
// the host's range, in place; `top` is the picture's top row (the last in memory), `rowBytes` the step
// between rows in memory. False when a row conversion fails.
[[nodiscard]] bool ConvertToHostRange(char* top, std::int32_t rowBytes, std::int32_t width, std::int32_t height);

// The SDK's allocator callbacks, on the host's memory recycler.
ArriRaw::ErrorValue RecyclerAllocate(void** block, std::uint64_t byteCount);
ArriRaw::ErrorValue RecyclerRelease(void** block, std::uint64_t byteCount);

}  // namespace ARRIRAW
