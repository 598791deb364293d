#include "TransferLut.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ARRIRAW_HAVE_AVX2_PATH 1
#endif

#include "ArriRawSDK/ColorScience.h"

namespace ArriRaw::detail {

TransferLut TransferLut::forEncoding(ColorEncoding encoding, int exposureIndex) {
  TransferLut lut;
  lut.mEncoding = encoding;
  lut.mExposureIndex = exposureIndex;
  if (encoding == ColorEncoding::Rec709) {
    lut.minExponent = -6;  // 1/64 is below the 0.018 knee
    lut.maxExponent = 0;   // clipped at 1
    lut.toeSlope = 4.5f * 65535.0f;
  } else {
    const LogCCurve curve = LogCCurve::forExposureIndex(exposureIndex);
    lut.minExponent = static_cast<int>(std::floor(std::log2(curve.cut)));
    // Up to where the curve reaches 1.0, which is 35 (EI 160) to 90 (EI 3200) times 18% grey.
    lut.maxExponent = std::max(lut.minExponent + 1, static_cast<int>(std::ceil(std::log2(curve.decode(1.0)))));
    lut.toeSlope = static_cast<float>(curve.e * 65535.0);
  }
  lut.low = std::ldexp(1.0f, lut.minExponent);
  lut.high = std::ldexp(1.0f, lut.maxExponent);
  std::uint32_t bits;
  std::memcpy(&bits, &lut.low, 4);
  lut.baseBits = bits >> kMantissaShift;
  return lut;
}

#ifdef ARRIRAW_HAVE_AVX2_PATH
namespace {

// Eight values at a time, the same operations in the same order as applyScalar (no fused multiply-add), so
// both give identical codes.
__attribute__((target("avx2"))) void applyAvx2(const TransferLut& lut, const float* in, std::uint16_t* out, int n) {
  const __m256 lo = _mm256_set1_ps(lut.low), hi = _mm256_set1_ps(lut.high), slope = _mm256_set1_ps(lut.toeSlope);
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
  const __m256i base = _mm256_set1_epi32(static_cast<int>(lut.baseBits));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 x = _mm256_loadu_ps(in + i);
    // max(x, lo) with x first: NaN gives lo, as in the scalar form.
    __m256 clamped = _mm256_max_ps(x, lo);
    clamped = _mm256_min_ps(clamped, hi);
    const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(clamped), TransferLut::kMantissaShift), base);
    const __m256 fromTable = _mm256_i32gather_ps(lut.table, index, 4);
    const __m256 below = _mm256_min_ps(_mm256_sub_ps(x, lo), zero);
    __m256 y = _mm256_add_ps(fromTable, _mm256_mul_ps(slope, below));
    y = _mm256_max_ps(y, zero);
    y = _mm256_min_ps(y, top);
    const __m256i codes = _mm256_cvttps_epi32(_mm256_add_ps(y, half));
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
  }
  lut.applyScalar(in + i, out + i, n - i);
}

bool haveAvx2() {
  // Asked on first use, not during static initialisation, when the CPU model may not have been read yet.
  static const bool sHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return sHaveAvx2;
}

}  // namespace
#endif

void TransferLut::apply(const float* in, std::uint16_t* out, int n) const {
#ifdef ARRIRAW_HAVE_AVX2_PATH
  if (haveAvx2()) {
    applyAvx2(*this, in, out, n);
    return;
  }
#endif
  applyScalar(in, out, n);
}

void TransferLut::fill(float* entries) const {
  const LogCCurve curve = LogCCurve::forExposureIndex(mExposureIndex);
  const int count = entryCount();
  for (int i = 0; i < count; ++i) {
    const int octave = i >> kBitsPerOctave;
    // The last entry is 2^maxExponent itself; every other one the middle of its bin.
    const double position = i + 1 == count ? 0.0 : 0.5;
    const double mantissa =
        1.0 + (static_cast<double>(i & ((1 << kBitsPerOctave) - 1)) + position) / (1 << kBitsPerOctave);
    const double x = i + 1 == count ? std::ldexp(1.0, maxExponent) : std::ldexp(mantissa, minExponent + octave);
    const double y = mEncoding == ColorEncoding::Rec709 ? rec709Encode(std::min(x, 1.0)) : curve.encode(x);
    entries[i] = static_cast<float>(std::clamp(y, 0.0, 1.0) * 65535.0);
  }
}

}  // namespace ArriRaw::detail
