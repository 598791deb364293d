#include "HostKit/HostImageProcessingSuite.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define HOSTKIT_CONVERT_SSE2 1
#endif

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

#if HOSTKIT_CONVERT_SSE2
// Sample15uTo8u on eight samples at once: v × 510 + 32768 split into its 16-bit halves, the high half plus the
// carry out of the low one is (v × 255 + 16384) >> 15 exactly, and the pack saturates it at 255.
inline __m128i Samples15uTo8u(__m128i samples) {
  const __m128i factor = _mm_set1_epi16(510);
  const __m128i high = _mm_mulhi_epu16(samples, factor);
  const __m128i carry = _mm_srli_epi16(_mm_mullo_epi16(samples, factor), 15);
  return _mm_add_epi16(high, carry);
}

// Converts the row's pixels four at a time; returns how many it converted.
std::int64_t ConvertRowSse2(const unsigned char* srcRow, unsigned char* dstRow, std::int64_t width) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::int64_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + x * 8));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcRow + x * 8 + 16));
    const __m128i bytes = _mm_packus_epi16(Samples15uTo8u(first), Samples15uTo8u(second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dstRow + x * 4), _mm_or_si128(bytes, alpha));
  }
  return x;
}
#endif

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
      std::int64_t x = 0;
#if HOSTKIT_CONVERT_SSE2
      x = ConvertRowSse2(srcRow, dstRow, width);
#endif
      for (; x < width; ++x) {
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
