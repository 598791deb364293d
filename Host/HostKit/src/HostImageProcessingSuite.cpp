#include "HostKit/HostImageProcessingSuite.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include <ImporterAPI/VPixSuites.h>
#include <zilcore/threads/RowBands.h>

#include "HostKit/SuiteRegistry.h"

namespace HostKit {
namespace {

constexpr std::int32_t kConvertOK = 0;
constexpr std::int32_t kConvertBadArgument = -1;
constexpr std::int32_t kConvertUnsupported = -2;

std::atomic<std::uint64_t> sPreviewConversions{0};

std::int32_t NotOffered() { return kConvertUnsupported; }

// 'Bgrx' 16-bit frames in the host's 15-bit range into 8-bit B, G, R with opaque alpha. The host does not
// scale here: both pictures have the same size, and each buffer's rows are as long as its row bytes say.
std::int32_t ConvertPixels(std::uint32_t srcFormat, std::int32_t srcWidth, std::int32_t srcHeight,
                           std::int32_t srcRowBytes, std::int32_t, const void* srcPixels, std::uint32_t dstFormat,
                           std::int32_t dstWidth, std::int32_t dstHeight, std::int32_t dstRowBytes, std::int32_t,
                           void* dstPixels, std::int32_t) {
  if (srcFormat != ImporterAPI::kDecoderPixelFormat || dstFormat != ImporterAPI::kPreviewPixelFormatBgra8) {
    return kConvertUnsupported;
  }
  if (srcPixels == nullptr || dstPixels == nullptr || srcWidth <= 0 || srcHeight <= 0 || srcWidth != dstWidth ||
      srcHeight != dstHeight) {
    return kConvertBadArgument;
  }
  const std::int64_t width = srcWidth;
  if (srcRowBytes < width * 8 || dstRowBytes < width * 4) return kConvertBadArgument;

  // A preview is as quick as its decode only with its rows converted side by side on the pool.
  const auto* src = static_cast<const unsigned char*>(srcPixels);
  auto* dst = static_cast<unsigned char*>(dstPixels);
  const auto convertRows = [&](std::int32_t first, std::int32_t end) {
    const unsigned char* srcRow = src + static_cast<std::ptrdiff_t>(first) * srcRowBytes;
    unsigned char* dstRow = dst + static_cast<std::ptrdiff_t>(first) * dstRowBytes;
    for (std::int32_t y = first; y < end; ++y, srcRow += srcRowBytes, dstRow += dstRowBytes) {
      for (std::int64_t x = 0; x < width; ++x) {
        std::uint16_t samples[4];
        std::memcpy(samples, srcRow + x * 8, sizeof(samples));
        unsigned char* out = dstRow + x * 4;
        out[0] = Sample15uTo8u(samples[0]);
        out[1] = Sample15uTo8u(samples[1]);
        out[2] = Sample15uTo8u(samples[2]);
        out[3] = 255;
      }
    }
    return true;
  };
  const std::size_t bytes = static_cast<std::size_t>(srcRowBytes) * static_cast<std::size_t>(srcHeight);
  (void)zilcore::threads::ConvertInRowBands(srcHeight, bytes, convertRows);  // every band succeeds
  sPreviewConversions.fetch_add(1);
  return kConvertOK;
}

const ImporterAPI::ImageProcessingSuite2 sImageProcessingSuite{&NotOffered, &NotOffered, &NotOffered, &NotOffered,
                                                               &ConvertPixels};

}  // namespace

void InstallImageProcessingSuite() {
  OfferSuite(ImporterAPI::kImageProcessingSuite.name, ImporterAPI::kImageProcessingSuite.version,
             &sImageProcessingSuite);
}

const ImporterAPI::ImageProcessingSuite2* ImageProcessingSuite() { return &sImageProcessingSuite; }

std::uint64_t PreviewConversions() { return sPreviewConversions.load(); }

}  // namespace HostKit
