// The decode of one frame into a host frame buffer: looked up in the host's frame cache first, otherwise
// developed by a leased SDK decoder straight into the buffer, cropped to the active image and cached.
#include <algorithm>

#include <Clipworks/PixelFormatMapping.h>
#include <Framekeep/Framekeep.h>
#include <Pixelmill/RowConversion.h>
#include <zilcore/threads/RowBands.h>

#include "AlertGuard.h"
#include "DecoderStateImpl.h"
#include "Discard.h"
#include "host/FrameBuffer.h"
#include "host/HostServices.h"

namespace ARRIRAW {
namespace {

using ImporterAPI::VPixHandle;

constexpr std::int32_t kPixelFormatBgra16u = 132;

}  // namespace

// Row by row from the picture's top: each row is still in the core's cache for the second pass. A large
// frame is split into bands of rows converted side by side on the host's pool: the pass is bound by memory
// bandwidth, which one core cannot fill.
bool ConvertToHostRange(char* top, std::int32_t rowBytes, std::int32_t width, std::int32_t height) {
  // Also a pool thread's band: a band that throws fails like one whose rows the library refused.
  const auto convertRows = [&](std::int32_t first, std::int32_t end) {
    return RunNoThrow(false, [&] {
      char* row = top - static_cast<std::ptrdiff_t>(first) * rowBytes;
      for (std::int32_t y = first; y < end; ++y, row -= rowBytes) {
        if (PM_CopyAndSetAlpha(row, -rowBytes, row, -rowBytes, kPixelFormatBgra16u, width, 1, 1.0f) != 0) {
          return false;
        }
        if (PM_Scale16uBufferTo15uSIMD(row, -rowBytes, width, 1, false) != 0) return false;
      }
      return true;
    });
  };
  const std::size_t bytes = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
  return zilcore::threads::ConvertInRowBands(height, bytes, convertRows);
}

// Develops the frame straight into the buffer through three strided views over its interleaved pixels, from
// the picture's top row (the last in memory) with a negative row step, then makes alpha opaque and brings
// the samples into the host's range, in place.
bool ReadIntoFrame(const void* data, std::uint64_t size, ArriRaw::ArriRawImageDecoder& decoder, VPixHandle handle) {
  const ImporterAPI::VPixSuite1* suite = host::HostServices::VPixSuite();
  if (suite == nullptr || handle == nullptr || *handle == nullptr) return false;
  char* base = nullptr;
  if (suite->GetPixelAddress(handle, ImporterAPI::kVPixAccessReadWrite, &base) != 0 || base == nullptr) return false;
  const ImporterAPI::VPixBufferRec& record = **handle;
  const std::int32_t width = record.right - record.left;
  const std::int32_t height = record.bottom - record.top;
  const std::int32_t rowBytes = record.rowBytes;
  if (width <= 0 || height <= 0) return false;
  char* top = base + static_cast<std::ptrdiff_t>(height - 1) * rowBytes;
  using Channel = ArriRaw::ChannelDataTpl<unsigned short int>;
  Channel red(reinterpret_cast<unsigned short*>(top + 4), 4, -rowBytes);
  Channel green(reinterpret_cast<unsigned short*>(top + 2), 4, -rowBytes);
  Channel blue(reinterpret_cast<unsigned short*>(top), 4, -rowBytes);
  ArriRaw::RgbImageDataTpl<unsigned short int> image;
  if (image.map(red, green, blue, height, width).isError()) return false;
  if (decoder.read(image, data, size).isError()) return false;
  return ConvertToHostRange(top, rowBytes, width, height);
}

host::FrameBuffer DecoderState::FindCachedFrame(std::uint32_t frameNumber, std::int32_t scaleDivisor,
                                                const ARRIRAWSourceSettings* settings) {
  if (Pool(scaleDivisor) == nullptr || settings == nullptr || mCacheId == 0xFFFFFFFFu) return {};
  const ImporterAPI::VPixCacheSuite6* cache = host::HostServices::VPixCacheSuite();
  if (cache == nullptr) return {};
  const ImporterAPI::FrameFormatRec format{static_cast<std::int32_t>(mActiveWidth) / scaleDivisor,
                                           static_cast<std::int32_t>(mActiveHeight) / scaleDivisor,
                                           ImporterAPI::kDecoderPixelFormat};
  host::FrameBuffer found;
  // A failed look-up leaves `found` empty: the frame is decoded.
  IgnoreHostResult(cache->FindFrame(static_cast<std::int32_t>(mCacheId), 0, static_cast<std::int32_t>(frameNumber), 1,
                                    &format, found.Receive(), settings,
                                    static_cast<std::int32_t>(kSourceSettingsSize)));
  return found;
}

host::FrameBuffer DecoderState::DecodeFrame(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                            std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) {
  if (Pool(scaleDivisor) == nullptr || settings == nullptr) return {};
  const std::int32_t d = scaleDivisor;
  const auto aw = static_cast<std::int32_t>(mActiveWidth) / d;
  const auto ah = static_cast<std::int32_t>(mActiveHeight) / d;
  const auto fw = static_cast<std::int32_t>(mImageWidth) / d;
  const auto fh = static_cast<std::int32_t>(mImageHeight) / d;
  const bool cached = mCacheId != 0xFFFFFFFFu;
  if (host::FrameBuffer found = FindCachedFrame(frameNumber, d, settings)) return found;

  DecoderLease lease(*this, d);
  if (lease.Decoder() == nullptr) return {};
  ArriRaw::ArriRawImageDecoder& decoder = *lease.Decoder();
  std::int32_t w = fw;
  std::int32_t h = fh;
  {
    std::lock_guard lock(lease.Pool()->settingsMutex);
    // A setup the decoder refuses shows in the read below.
    IgnoreSdkResult(ApplySourceSettings(lease, *settings));
  }
  if (mActiveWidth == kDownscaleActiveWidth) IgnoreSdkResult(decoder.getFinalDimensions(fw, fh, w, h));

  FK::FramekeepPtr frame;
  const std::int32_t created = FK::CreateFramekeep(frame, CW::SDKToBEPixelFormat(ImporterAPI::kDecoderPixelFormat), w,
                                                   h, zilmediatypes::PixelAspectRatio{1, 1}, false, false);
  if (created < 0 || !frame) return {};
  host::FrameBuffer buffer(FK::NewVPixFromFramekeep(frame));
  if (!buffer || !ReadIntoFrame(data, size, decoder, buffer.Get())) return {};

  // The crop copies nothing and the host gets the size it asked for, cached or not.
  if (mExtent == FrameExtent::kActiveImage && (aw < w || ah < h)) {
    FK::Rect rect;
    rect.left = (fw - aw) / 2;
    rect.top = (fh - ah) / 2;
    rect.right = rect.left + aw;
    rect.bottom = rect.top + ah;
    FK::FramekeepPtr sub;
    if (FK::CreateVideoSubFrame(sub, frame, rect) < 0 || !sub) return {};
    // The whole picture never left the plug-in: the library that made its handle takes it back.
    IgnoreHostResult(FK::DisposeVPixFromFramekeep(buffer.Release()));
    buffer = host::FrameBuffer(FK::NewVPixFromFramekeep(sub));
    if (!buffer) return {};
  }
  if (cached) {
    if (const ImporterAPI::VPixCacheSuite6* cache = host::HostServices::VPixCacheSuite()) {
      // A frame the cache did not take is still the answer.
      IgnoreHostResult(cache->AddFrame(static_cast<std::int32_t>(mCacheId), 0, buffer.Get(),
                                       static_cast<std::int32_t>(frameNumber), settings,
                                       static_cast<std::int32_t>(kSourceSettingsSize)));
    }
  }
  return buffer;
}

void DecoderState::DecodeAndRelease(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                    std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) {
  ARRIRAWDecoderState& self = *this;
  // The frame is in the host's cache (when it caches); the plug-in keeps nothing.
  const host::FrameBuffer decoded = self.DecodeFrame(data, size, frameNumber, scaleDivisor, settings);
}

}  // namespace ARRIRAW
