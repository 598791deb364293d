/*
 * Sets alpha on, and rescales, rows of pixels made of four 16-bit samples. Both public functions
 * check their arguments before the first write, so a refused call leaves the pixels untouched.
 * They then find each row from a signed byte step and hand it to a row helper. The helpers take
 * two pixels at a time with SSE2 where available, and a scalar loop finishes the row or does all
 * of it.
 */
#include "Pixelmill/RowConversion.h"

#include <cmath>
#include <cstring>

#include "zilmediatypes/PixelFormat.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#define PM_HAVE_SSE2 1
#endif

namespace {

constexpr std::size_t kPixelBytes16u = 8;

bool RowsFit(const void* buffer, std::ptrdiff_t rowBytes, std::int32_t width, std::int32_t rows) {
  if (width < 0 || rows < 0) return false;
  if (width == 0 || rows == 0) return true;
  // Tested after the empty sizes, so a null buffer is accepted when there is nothing to process.
  if (buffer == nullptr) return false;
  // Rows that overlap each other are no buffer this library can walk.
  const auto step = rowBytes < 0 ? -static_cast<std::uint64_t>(rowBytes) : static_cast<std::uint64_t>(rowBytes);
  // A single row never uses the step, so any value passes. Otherwise three pixels need at least 24
  // bytes, and a step of -24 is as good as 24.
  return rows == 1 || step >= static_cast<std::uint64_t>(width) * kPixelBytes16u;
}

// Every fourth 16-bit sample of a row set to `alpha`.
void SetAlphaRow16(std::uint16_t* row, std::size_t pixels, std::uint16_t alpha) {
  std::size_t i = 0;
#ifdef PM_HAVE_SSE2
  // The arguments run from the highest lane down, so the zeros fall on lanes 7 and 3, the alphas
  // of the two pixels.
  const __m128i keep = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i fill = _mm_set_epi16(static_cast<short>(alpha), 0, 0, 0, static_cast<short>(alpha), 0, 0, 0);
  for (; i + 2 <= pixels; i += 2) {
    auto* p = reinterpret_cast<__m128i*>(row + 4 * i);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep), fill));
  }
#endif
  for (; i < pixels; ++i) row[4 * i + 3] = alpha;
}

void ScaleRow16To15(std::uint16_t* row, std::size_t pixels, bool keepAlpha) {
  const std::size_t samples = pixels * 4;
  std::size_t i = 0;
#ifdef PM_HAVE_SSE2
  const __m128i zero = _mm_setzero_si128();
  // Rounding average with zero: (v + 1) >> 1 in each lane, the exact nearest 15-bit value.
  const __m128i scaled = _mm_set_epi16(keepAlpha ? 0 : -1, -1, -1, -1, keepAlpha ? 0 : -1, -1, -1, -1);
  // The complement of the other mask, so each lane comes from exactly one of the halved and
  // original values.
  const __m128i kept = _mm_xor_si128(scaled, _mm_set1_epi16(-1));
  for (; i + 8 <= samples; i += 8) {
    auto* p = reinterpret_cast<__m128i*>(row + i);
    const __m128i v = _mm_loadu_si128(p);
    // The average is formed without 16-bit overflow: 65535 gives 32768, not 0.
    const __m128i half = _mm_avg_epu16(v, zero);
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(half, scaled), _mm_and_si128(v, kept)));
  }
#endif
  for (; i < samples; ++i) {
    if (keepAlpha && (i & 3) == 3) continue;
    row[i] = static_cast<std::uint16_t>((row[i] + 1u) >> 1);
  }
}

template <typename Byte>
Byte* RowAt(Byte* base, std::ptrdiff_t rowBytes, std::int32_t row) {
  return base + static_cast<std::ptrdiff_t>(row) * rowBytes;
}

}  // namespace

std::int32_t PM_CopyAndSetAlpha(const void* src, std::ptrdiff_t srcRowBytes, void* dst, std::ptrdiff_t dstRowBytes,
                                std::uint32_t format, std::int32_t width, std::int32_t rows, float alpha) {
  if (format != zilmediatypes::kBEPixelFormatBgra16u) return kPMUnsupportedFormat;
  if (!RowsFit(src, srcRowBytes, width, rows) || !RowsFit(dst, dstRowBytes, width, rows)) return kPMBadArgument;
  // NaN would pass both comparisons of the clamp below and reach the integer conversion.
  if (std::isnan(alpha)) return kPMBadArgument;
  if (width == 0 || rows == 0) return kPMNoError;
  const bool inPlace = src == dst && srcRowBytes == dstRowBytes;
  const float clamped = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
  // Rounds to nearest, halves upward: 0.5 gives 32767.5 and is stored as 32768.
  const auto alpha16 = static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
  const std::size_t rowSize = static_cast<std::size_t>(width) * kPixelBytes16u;
  for (std::int32_t y = 0; y < rows; ++y) {
    auto* to = RowAt(static_cast<unsigned char*>(dst), dstRowBytes, y);
    if (!inPlace) std::memcpy(to, RowAt(static_cast<const unsigned char*>(src), srcRowBytes, y), rowSize);
    SetAlphaRow16(reinterpret_cast<std::uint16_t*>(to), static_cast<std::size_t>(width), alpha16);
  }
  return kPMNoError;
}

std::int32_t PM_Scale16uBufferTo15uSIMD(void* buffer, std::ptrdiff_t rowBytes, std::int32_t width, std::int32_t rows,
                                        bool keepAlpha) {
  if (!RowsFit(buffer, rowBytes, width, rows)) return kPMBadArgument;
  // Each call halves the samples again, so a buffer must be scaled only once: 65535 becomes 32768,
  // then 16384.
  for (std::int32_t y = 0; y < rows; ++y)
    ScaleRow16To15(reinterpret_cast<std::uint16_t*>(RowAt(static_cast<unsigned char*>(buffer), rowBytes, y)),
                   static_cast<std::size_t>(width), keepAlpha);
  return kPMNoError;
}
