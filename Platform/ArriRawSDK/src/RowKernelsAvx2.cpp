// The AVX2 forms of the row kernels. The demosaic works on rows split by column, so that green sites and
// red or blue sites each fill whole vectors and no lane computes what a blend then throws away; its blends
// are the portable form's, rearranged to need fewer divisions, and those by a refined reciprocal (which
// moves a pixel by far less than a code). The transfer function is a vector logarithm instead of a table,
// and the host's interleaved pixels are written with their fourth sample left as it was.
#include "CpuFeatures.h"
#include "RowKernels.h"
#include "SensorPacking.h"

#ifdef ARRIRAW_HAVE_AVX2_KERNELS

// GCC 12's 512-bit intrinsics start from an undefined vector that its uninitialised-value warning takes for a
// fault (fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>

#define ARRIRAW_AVX2 __attribute__((target("avx2,fma")))
// Helpers pass vectors in registers only when inlined into their kernel.
#define ARRIRAW_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
// The demosaic's and the encoding's steps in 512-bit vectors, where the CPU has them.
#define ARRIRAW_AVX512 __attribute__((target("avx2,fma,avx512f")))
#define ARRIRAW_AVX512_INLINE __attribute__((target("avx2,fma,avx512f"), always_inline)) inline

namespace ArriRaw::detail {
namespace {

// Sixteen samples from 24 bytes: each 32-bit word holds its bits most significant first, two samples in three
// bytes, the odd column of each pair first. One byte shuffle puts each sample's two bytes in its lane; even
// columns then keep their low twelve bits, odd columns their high twelve.
ARRIRAW_AVX2 void unpack(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
                         std::uint16_t* out) {
  const std::uint64_t first = static_cast<std::uint64_t>(row) * width;
  std::uint32_t x = 0;
  if (first % 8 == 0) {
    const __m256i order = _mm256_setr_epi8(1, 2, 2, 3, 6, 7, 7, 0, 11, 4, 4, 5, 8, 9, 9, 10,  //
                                           1, 2, 2, 3, 6, 7, 7, 0, 11, 4, 4, 5, 8, 9, 9, 10);
    const __m256i low12 = _mm256_set1_epi16(0x0FFF);
    const unsigned char* p = data + first / 8 * 12;
    // Each step reads 28 bytes from p (the second half's 16 from p + 12).
    for (; x + 16 <= width && static_cast<std::uint64_t>(p + 28 - data) <= dataSize; x += 16, p += 24) {
      const __m256i bytes = _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)));
      const __m256i lanes = _mm256_shuffle_epi8(bytes, order);
      const __m256i samples = _mm256_blend_epi16(_mm256_and_si256(lanes, low12), _mm256_srli_epi16(lanes, 4), 0xAA);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), samples);
    }
  }
  // The rest (and rows that do not start on a word boundary) the portable way.
  if (x < width) unpackColumns(data, dataSize, width, row, x, out);
}

// Where `above`, a; else b.
ARRIRAW_AVX2_INLINE __m256 choose(__m256 above, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, above); }

// Companding.h's curves on eight values: the power above the toe, the straight line below (a + slope (x - b)).
ARRIRAW_AVX2_INLINE __m256 line(float a, float slope, __m256 x, float b) {
  return _mm256_add_ps(_mm256_set1_ps(a), _mm256_mul_ps(_mm256_set1_ps(slope), _mm256_sub_ps(x, _mm256_set1_ps(b))));
}

// Scene-linear light companded (Companding::companded).
ARRIRAW_AVX2_INLINE __m256 companded(const Companding& k, __m256 linear) {
  const __m256 above = _mm256_cmp_ps(linear, _mm256_set1_ps(kCompandingToe), _CMP_GT_OQ);
  return choose(above, _mm256_sqrt_ps(linear), line(k.atToe, k.slope, linear, kCompandingToe));
}

// Sixteen consecutive columns (a, then b) stored split by column.
ARRIRAW_AVX2_INLINE void split(__m256 a, __m256 b, float* even, float* odd) {
  // Even and odd lanes of both, then the 64-bit halves back in order.
  const __m256 evens = _mm256_shuffle_ps(a, b, 0x88), odds = _mm256_shuffle_ps(a, b, 0xDD);
  _mm256_storeu_ps(even, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evens), 0xD8)));
  _mm256_storeu_ps(odd, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(odds), 0xD8)));
}

ARRIRAW_AVX2 void balance(const std::uint16_t* codes, int width, float black, float evenGain, float oddGain, float* out,
                          float* even, float* odd, float* linearEven, float* linearOdd) {
  const Companding& k = companding();
  const __m256 offset = _mm256_set1_ps(black);
  const __m256 gains = _mm256_setr_ps(evenGain, oddGain, evenGain, oddGain, evenGain, oddGain, evenGain, oddGain);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + x));
    const __m256i first = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(samples));
    const __m256i second = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(samples, 1));
    const __m256 linearFirst = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(first), offset), gains);
    const __m256 linearSecond = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(second), offset), gains);
    const __m256 greenFirst = companded(k, linearFirst), greenSecond = companded(k, linearSecond);
    _mm256_storeu_ps(out + x, greenFirst);
    _mm256_storeu_ps(out + x + 8, greenSecond);
    split(greenFirst, greenSecond, even + x / 2, odd + x / 2);
    split(linearFirst, linearSecond, linearEven + x / 2, linearOdd + x / 2);
  }
  portableKernels().balance(codes + x, width - x, black, evenGain, oddGain, out + x, even + x / 2, odd + x / 2,
                            linearEven + x / 2, linearOdd + x / 2);
}

ARRIRAW_AVX2_INLINE __m256 ld8(const float* p) { return _mm256_loadu_ps(p); }

// Green at the eight colour sites of columns 2k … 2k + 15 (from greenEstimate) in the colour differences' domain, with
// their colour differences, stored at the colour sites alone and in image order with the green sites' own.
ARRIRAW_AVX2_INLINE void store8(const Neighbourhood& n, int k, __m256 greenEstimate, float* g, float* d, float* gc,
                                float* dc) {
  const bool greenRed = n.greenRedRow;
  const __m256 v = greenEstimate;
  const __m256 diff = _mm256_sub_ps(ld8((greenRed ? n.oddColumns : n.evenColumns)[kRawReach] + k), v);
  _mm256_storeu_ps(gc + k, v);
  _mm256_storeu_ps(dc + k, diff);
  // Back to image order: column 2k is a green site in green-red rows, a colour site in blue-green rows.
  const __m256 own = ld8((greenRed ? n.evenColumns : n.oddColumns)[kRawReach] + k);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 firstG = greenRed ? own : v, secondG = greenRed ? v : own;
  const __m256 firstD = greenRed ? zero : diff, secondD = greenRed ? diff : zero;
  const __m256 gLow = _mm256_unpacklo_ps(firstG, secondG), gHigh = _mm256_unpackhi_ps(firstG, secondG);
  const __m256 dLow = _mm256_unpacklo_ps(firstD, secondD), dHigh = _mm256_unpackhi_ps(firstD, secondD);
  float* gx = g + 2 * k;
  float* dx = d + 2 * k;
  _mm256_storeu_ps(gx, _mm256_permute2f128_ps(gLow, gHigh, 0x20));
  _mm256_storeu_ps(gx + 8, _mm256_permute2f128_ps(gLow, gHigh, 0x31));
  _mm256_storeu_ps(dx, _mm256_permute2f128_ps(dLow, dHigh, 0x20));
  _mm256_storeu_ps(dx + 8, _mm256_permute2f128_ps(dLow, dHigh, 0x31));
}

// The refined green v and difference of colour sites k … k + 7 stored in image order: each value twice, then
// over the colour sites' columns of the first estimate's rows (odd columns in green-red rows, even ones in
// blue-green rows).
ARRIRAW_AVX2_INLINE void storeRefined8(const Estimate& est, int k, __m256 v, __m256 refined, float* g, float* d) {
  const bool greenRed = est.greenRedRow;
  const float* green = est.green[kRefineReach] + 2 * k;
  const float* difference = est.difference[kRefineReach] + 2 * k;
  const __m256 vLow = _mm256_unpacklo_ps(v, v), vHigh = _mm256_unpackhi_ps(v, v);
  const __m256 rLow = _mm256_unpacklo_ps(refined, refined), rHigh = _mm256_unpackhi_ps(refined, refined);
  const __m256 v0 = _mm256_permute2f128_ps(vLow, vHigh, 0x20), v1 = _mm256_permute2f128_ps(vLow, vHigh, 0x31);
  const __m256 r0 = _mm256_permute2f128_ps(rLow, rHigh, 0x20), r1 = _mm256_permute2f128_ps(rLow, rHigh, 0x31);
  float* gx = g + 2 * k;
  float* dx = d + 2 * k;
  if (greenRed) {
    _mm256_storeu_ps(gx, _mm256_blend_ps(ld8(green), v0, 0xAA));
    _mm256_storeu_ps(gx + 8, _mm256_blend_ps(ld8(green + 8), v1, 0xAA));
    _mm256_storeu_ps(dx, _mm256_blend_ps(ld8(difference), r0, 0xAA));
    _mm256_storeu_ps(dx + 8, _mm256_blend_ps(ld8(difference + 8), r1, 0xAA));
  } else {
    _mm256_storeu_ps(gx, _mm256_blend_ps(ld8(green), v0, 0x55));
    _mm256_storeu_ps(gx + 8, _mm256_blend_ps(ld8(green + 8), v1, 0x55));
    _mm256_storeu_ps(dx, _mm256_blend_ps(ld8(difference), r0, 0x55));
    _mm256_storeu_ps(dx + 8, _mm256_blend_ps(ld8(difference + 8), r1, 0x55));
  }
}

// Two vectors of eight as one of sixteen (a in the low half).
ARRIRAW_AVX512_INLINE __m512 joined(__m256 a, __m256 b) {
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
}

// A row's constant in both halves.
ARRIRAW_AVX512_INLINE __m512 both(__m256 a) { return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(a))); }

// The transfer function's constants in registers, for one row.
struct Curve8 {
  __m256 cut, toeSlope, toeOffset, inScale, inOffset, logGain, outOffset, top;
};

ARRIRAW_AVX2_INLINE Curve8 curve8(const TransferCurve& t) {
  // Log C takes the logarithm's bias of 127 off its output offset.
  const float outOffset = t.rec709 ? t.outOffset : t.outOffset - 127.0f * t.logGain;
  return {_mm256_set1_ps(t.cut),       _mm256_set1_ps(t.toeSlope),
          _mm256_set1_ps(t.toeOffset), _mm256_set1_ps(t.inScale),
          _mm256_set1_ps(t.inOffset),  _mm256_set1_ps(t.logGain),
          _mm256_set1_ps(outOffset),   _mm256_set1_ps(t.rec709 ? 1.0f : 1e6f)};
}

struct Matrix8 {
  __m256 m[3][3];
};

ARRIRAW_AVX2_INLINE Matrix8 matrix8(const Encoder& e) {
  Matrix8 m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = _mm256_set1_ps(e.matrix[i][j]);
  }
  return m;
}

// Makes the first access to each memory page of `count` interleaved pixels from `first` on a write that
// changes nothing (an OR of 0 into one sample of the row). The stores below read the destination before
// writing it; on a fresh frame such a read maps the shared zero page, and the write after it takes a
// copy-on-write fault that flushes every CPU's TLB. Written first, a page is mapped writable at once. The OR
// is one instruction that reads and writes memory, so its fault is a write fault; it takes no lock (the
// stores below are no more atomic), which would hold the CPU until the line arrives.
inline void writeFirst(unsigned short* first, long count) {
  constexpr std::uintptr_t kPage = 4096;
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t end = begin + static_cast<std::uintptr_t>(count) * 8;
  for (std::uintptr_t at = begin; at < end; at = (at / kPage + 1) * kPage) {
    __asm__ volatile("orw $0, %0" : "+m"(*reinterpret_cast<unsigned short*>(at)));
  }
}

// Eight developed pixels from sink index i: converted, encoded and stored.
// Eight pixels' codes from sink index i on.
template <bool kInterleaved>
ARRIRAW_AVX2_INLINE void store8(const CodeSink& s, int i, __m128i cr, __m128i cg, __m128i cb) {
  if constexpr (kInterleaved) {
    unsigned short* out = s.blue + 4L * i;
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLow = _mm_unpacklo_epi16(cb, cg), bgHigh = _mm_unpackhi_epi16(cb, cg);
    const __m128i rLow = _mm_unpacklo_epi16(cr, zero), rHigh = _mm_unpackhi_epi16(cr, zero);
    const __m256i first = _mm256_set_m128i(_mm_unpackhi_epi32(bgLow, rLow), _mm_unpacklo_epi32(bgLow, rLow));
    const __m256i second = _mm256_set_m128i(_mm_unpackhi_epi32(bgHigh, rHigh), _mm_unpacklo_epi32(bgHigh, rHigh));
    auto* p = reinterpret_cast<__m256i*>(out);
    // Every fourth sample is the caller's: kept from what the buffer holds (whose pages the row's first
    // writes have mapped, writeFirst).
    _mm256_storeu_si256(p, _mm256_blend_epi16(first, _mm256_loadu_si256(p), 0x88));
    _mm256_storeu_si256(p + 1, _mm256_blend_epi16(second, _mm256_loadu_si256(p + 1), 0x88));
    return;
  }
  alignas(16) unsigned short codes[3][8];
  _mm_store_si128(reinterpret_cast<__m128i*>(codes[0]), cr);
  _mm_store_si128(reinterpret_cast<__m128i*>(codes[1]), cg);
  _mm_store_si128(reinterpret_cast<__m128i*>(codes[2]), cb);
  for (int k = 0; k < 8; ++k) {
    s.red[s.redStep * (i + k)] = codes[0][k];
    s.green[s.greenStep * (i + k)] = codes[1][k];
    s.blue[s.blueStep * (i + k)] = codes[2][k];
  }
}

// Codes of one channel for eight pairs of columns, in image order: sixteen pixels as two halves.
struct Channel16 {
  __m128i low, high;
};

ARRIRAW_AVX2_INLINE Channel16 inOrder(__m128i first, __m128i second) {
  return {_mm_unpacklo_epi16(first, second), _mm_unpackhi_epi16(first, second)};
}

// Eight codes of the green sites and eight of the colour sites as sixteen in image order.
ARRIRAW_AVX2_INLINE Channel16 inImageOrder(bool greenRed, __m128i green, __m128i colour) {
  return greenRed ? inOrder(green, colour) : inOrder(colour, green);
}

// The sink moved on by `by` pixels.
inline CodeSink shifted(const CodeSink& s, int by) {
  return {
      s.red + s.redStep * by, s.green + s.greenStep * by, s.blue + s.blueStep * by, s.redStep, s.greenStep, s.blueStep};
}

// The columns of a row that developRow leaves to the portable kernels developed, and the whole pairs of columns
// [2 first, 2 end) it develops itself; false where the row is too short for the vectors (and developed).
ARRIRAW_AVX2_INLINE bool developEnds(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s,
                                     int& first, int& end) {
  first = (x0 + 1) / 2;
  end = (x0 + count) / 2;
  if (x0 < 0 || end - first < 8) {
    portableKernels().develop(n, x0, count, e, s);
    return false;
  }
  if (x0 % 2 != 0) portableKernels().develop(n, x0, 1, e, s);
  if ((x0 + count) % 2 != 0) portableKernels().develop(n, x0 + count - 1, 1, e, shifted(s, count - 1));
  return true;
}

// In pieces of up to eight blocks of sixteen pixels: first their linear light, then their codes, so the CPU runs
// several blocks' long chains of dependent steps side by side. The last block may start earlier: the same codes,
// written twice.
constexpr int kDevelopBlocks = 8;

// The operations RowKernelSteps.inl takes its steps with, on eight floats in a 256-bit vector.
namespace lanes8 {

using V = __m256;
using VI = __m256i;
using Mask = __m256;    // all ones in the lanes where a comparison holds
using Codes = __m128i;  // a vector's values as 16-bit codes
constexpr int kLanes = 8;

ARRIRAW_AVX2_INLINE V ld(const float* p) { return _mm256_loadu_ps(p); }
ARRIRAW_AVX2_INLINE void st(float* p, V v) { _mm256_storeu_ps(p, v); }
ARRIRAW_AVX2_INLINE V set1(float v) { return _mm256_set1_ps(v); }
// One of a row's constants (Curve8, Matrix8) in every lane.
ARRIRAW_AVX2_INLINE V wide(__m256 v) { return v; }
ARRIRAW_AVX2_INLINE V add(V a, V b) { return _mm256_add_ps(a, b); }
ARRIRAW_AVX2_INLINE V sub(V a, V b) { return _mm256_sub_ps(a, b); }
ARRIRAW_AVX2_INLINE V mul(V a, V b) { return _mm256_mul_ps(a, b); }
ARRIRAW_AVX2_INLINE V div(V a, V b) { return _mm256_div_ps(a, b); }
ARRIRAW_AVX2_INLINE V min(V a, V b) { return _mm256_min_ps(a, b); }
ARRIRAW_AVX2_INLINE V max(V a, V b) { return _mm256_max_ps(a, b); }
ARRIRAW_AVX2_INLINE V squareRoot(V v) { return _mm256_sqrt_ps(v); }
ARRIRAW_AVX2_INLINE V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }    // a b + c
ARRIRAW_AVX2_INLINE V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }  // c - a b
ARRIRAW_AVX2_INLINE V absolute(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
// The CPU's quick reciprocal (12 bits).
ARRIRAW_AVX2_INLINE V quickReciprocal(V v) { return _mm256_rcp_ps(v); }
ARRIRAW_AVX2_INLINE Mask greaterThan(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
// Where `where`, a; else b.
ARRIRAW_AVX2_INLINE V blend(Mask where, V a, V b) { return _mm256_blendv_ps(b, a, where); }
ARRIRAW_AVX2_INLINE V roundedToNearest(V v) {
  return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
ARRIRAW_AVX2_INLINE VI nearestInts(V v) { return _mm256_cvtps_epi32(v); }
ARRIRAW_AVX2_INLINE V toFloats(VI v) { return _mm256_cvtepi32_ps(v); }
ARRIRAW_AVX2_INLINE VI asInts(V v) { return _mm256_castps_si256(v); }
ARRIRAW_AVX2_INLINE V asFloats(VI v) { return _mm256_castsi256_ps(v); }
ARRIRAW_AVX2_INLINE VI setInts(int v) { return _mm256_set1_epi32(v); }
ARRIRAW_AVX2_INLINE VI andInts(VI a, VI b) { return _mm256_and_si256(a, b); }
ARRIRAW_AVX2_INLINE VI orInts(VI a, VI b) { return _mm256_or_si256(a, b); }
ARRIRAW_AVX2_INLINE VI addInts(VI a, VI b) { return _mm256_add_epi32(a, b); }
template <int kBits>
ARRIRAW_AVX2_INLINE VI shiftedLeft(VI v) {
  return _mm256_slli_epi32(v, kBits);
}
template <int kBits>
ARRIRAW_AVX2_INLINE VI shiftedRight(VI v) {
  return _mm256_srli_epi32(v, kBits);
}
// 32-bit codes saturated to [0, 65535] (negative ones to 0).
ARRIRAW_AVX2_INLINE Codes codesOf(VI codes) {
  return _mm_packus_epi32(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
}
// The eight codes `eighth` (0) of a vector's codes.
ARRIRAW_AVX2_INLINE __m128i eighthOf(Codes codes, int) { return codes; }
ARRIRAW_AVX2_INLINE void storeRefined(const Estimate& est, int k, V v, V refined, float* g, float* d) {
  storeRefined8(est, k, v, refined, g, d);
}

#define ARRIRAW_LANES ARRIRAW_AVX2
#define ARRIRAW_LANES_INLINE ARRIRAW_AVX2_INLINE
#include "RowKernelSteps.inl"
#undef ARRIRAW_LANES
#undef ARRIRAW_LANES_INLINE

}  // namespace lanes8

// The same on sixteen floats in a 512-bit vector, where the CPU has AVX-512F.
namespace lanes16 {

using V = __m512;
using VI = __m512i;
using Mask = __mmask16;  // a bit per lane where a comparison holds
using Codes = __m256i;
constexpr int kLanes = 16;

ARRIRAW_AVX512_INLINE V ld(const float* p) { return _mm512_loadu_ps(p); }
ARRIRAW_AVX512_INLINE void st(float* p, V v) { _mm512_storeu_ps(p, v); }
ARRIRAW_AVX512_INLINE V set1(float v) { return _mm512_set1_ps(v); }
ARRIRAW_AVX512_INLINE V wide(__m256 v) { return both(v); }
ARRIRAW_AVX512_INLINE V add(V a, V b) { return _mm512_add_ps(a, b); }
ARRIRAW_AVX512_INLINE V sub(V a, V b) { return _mm512_sub_ps(a, b); }
ARRIRAW_AVX512_INLINE V mul(V a, V b) { return _mm512_mul_ps(a, b); }
ARRIRAW_AVX512_INLINE V div(V a, V b) { return _mm512_div_ps(a, b); }
ARRIRAW_AVX512_INLINE V min(V a, V b) { return _mm512_min_ps(a, b); }
ARRIRAW_AVX512_INLINE V max(V a, V b) { return _mm512_max_ps(a, b); }
ARRIRAW_AVX512_INLINE V squareRoot(V v) { return _mm512_sqrt_ps(v); }
ARRIRAW_AVX512_INLINE V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
ARRIRAW_AVX512_INLINE V fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
// (AVX-512F has no floating-point and-not.)
ARRIRAW_AVX512_INLINE V absolute(V v) {
  return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}
// The 256-bit quick reciprocal, eight lanes at a time: the 512-bit one is another approximation.
ARRIRAW_AVX512_INLINE V quickReciprocal(V v) {
  const __m256 low = _mm512_castps512_ps256(v);
  const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
  return joined(_mm256_rcp_ps(low), _mm256_rcp_ps(high));
}
ARRIRAW_AVX512_INLINE Mask greaterThan(V a, V b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
ARRIRAW_AVX512_INLINE V blend(Mask where, V a, V b) { return _mm512_mask_blend_ps(where, b, a); }
ARRIRAW_AVX512_INLINE V roundedToNearest(V v) {
  return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}
ARRIRAW_AVX512_INLINE VI nearestInts(V v) { return _mm512_cvtps_epi32(v); }
ARRIRAW_AVX512_INLINE V toFloats(VI v) { return _mm512_cvtepi32_ps(v); }
ARRIRAW_AVX512_INLINE VI asInts(V v) { return _mm512_castps_si512(v); }
ARRIRAW_AVX512_INLINE V asFloats(VI v) { return _mm512_castsi512_ps(v); }
ARRIRAW_AVX512_INLINE VI setInts(int v) { return _mm512_set1_epi32(v); }
ARRIRAW_AVX512_INLINE VI andInts(VI a, VI b) { return _mm512_and_si512(a, b); }
ARRIRAW_AVX512_INLINE VI orInts(VI a, VI b) { return _mm512_or_si512(a, b); }
ARRIRAW_AVX512_INLINE VI addInts(VI a, VI b) { return _mm512_add_epi32(a, b); }
template <int kBits>
ARRIRAW_AVX512_INLINE VI shiftedLeft(VI v) {
  return _mm512_slli_epi32(v, kBits);
}
template <int kBits>
ARRIRAW_AVX512_INLINE VI shiftedRight(VI v) {
  return _mm512_srli_epi32(v, kBits);
}
// As the 256-bit pack saturates them.
ARRIRAW_AVX512_INLINE Codes codesOf(VI codes) {
  return _mm512_cvtusepi32_epi16(_mm512_max_epi32(codes, _mm512_setzero_si512()));
}
// The low (0) or high (1) eight of sixteen codes.
ARRIRAW_AVX2_INLINE __m128i eighthOf(Codes codes, int eighth) {
  return eighth == 0 ? _mm256_castsi256_si128(codes) : _mm256_extracti128_si256(codes, 1);
}
ARRIRAW_AVX512_INLINE void storeRefined(const Estimate& est, int k, V v, V refined, float* g, float* d) {
  storeRefined8(est, k, _mm512_castps512_ps256(v), _mm512_castps512_ps256(refined), g, d);
  storeRefined8(est, k + 8, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)),
                _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(refined), 1)), g, d);
}

#define ARRIRAW_LANES ARRIRAW_AVX512
#define ARRIRAW_LANES_INLINE ARRIRAW_AVX512_INLINE
#include "RowKernelSteps.inl"
#undef ARRIRAW_LANES
#undef ARRIRAW_LANES_INLINE

}  // namespace lanes16

// Pairs of columns k covering [x0, x0 + count): k = floor(x / 2).
inline int pairOf(int x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }

ARRIRAW_AVX2 void green(const Neighbourhood& n, int x0, int count, float* g, float* d, float* gc, float* dc) {
  // Pairs of columns k cover image columns 2k and 2k + 1.
  const int first = pairOf(x0), last = pairOf(x0 + count - 1);
  const int pairs = last - first + 1;
  if (pairs < 8) {
    portableKernels().green(n, x0, count, g, d, gc, dc);
    return;
  }
  if (pairs >= 16 && useAvx512()) {
    lanes16::greenPieces(n, first, pairs, g, d, gc, dc);
    return;
  }
  lanes8::greenPieces(n, first, pairs, g, d, gc, dc);
}

ARRIRAW_AVX2 void refine(const Estimate& est, int x0, int count, float* g, float* d, float* gc, float* dc, float* lc) {
  const int first = pairOf(x0), last = pairOf(x0 + count - 1);
  const int pairs = last - first + 1;
  if (pairs < 8) {
    portableKernels().refine(est, x0, count, g, d, gc, dc, lc);
    return;
  }
  if (pairs >= 16 && useAvx512()) {
    lanes16::refinePieces(est, first, pairs, g, d, gc, dc, lc);
    return;
  }
  lanes8::refinePieces(est, first, pairs, g, d, gc, dc, lc);
}

// Eight developed pixels from sink index i: converted, encoded and stored.
template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX2_INLINE void put8(const Matrix8& m, const Curve8& t, const CodeSink& s, int i, __m256 r, __m256 g,
                              __m256 b) {
  using lanes8::encoded, lanes8::row;
  store8<kInterleaved>(s, i, encoded<kRec709>(t, row(m, 0, r, g, b)), encoded<kRec709>(t, row(m, 1, r, g, b)),
                       encoded<kRec709>(t, row(m, 2, r, g, b)));
}

template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX2 void encodeRow(const float* r, const float* g, const float* b, int count, const Encoder& e,
                            const CodeSink& s) {
  if constexpr (kInterleaved) writeFirst(s.blue, count);
  const Matrix8 m = matrix8(e);
  const Curve8 t = curve8(*e.curve);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    put8<kRec709, kInterleaved>(m, t, s, i, _mm256_loadu_ps(r + i), _mm256_loadu_ps(g + i), _mm256_loadu_ps(b + i));
  }
  if (i < count) {
    i = count - 8;
    put8<kRec709, kInterleaved>(m, t, s, i, _mm256_loadu_ps(r + i), _mm256_loadu_ps(g + i), _mm256_loadu_ps(b + i));
  }
}

// The row functions for each curve and layout, chosen once per row.
template <typename F>
F pickRow(const Encoder& e, const CodeSink& s, F recInterleaved, F recPlanar, F logInterleaved, F logPlanar) {
  const bool interleaved = s.interleavedBgr();
  if (e.curve->rec709) return interleaved ? recInterleaved : recPlanar;
  return interleaved ? logInterleaved : logPlanar;
}

void develop(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s) {
  if (count < 8) {
    portableKernels().develop(n, x0, count, e, s);
    return;
  }
  // Sixteen pairs of columns to a step where the row has as many whole pairs (those developEnds finds).
  if ((x0 + count) / 2 - (x0 + 1) / 2 >= 16 && useAvx512()) {
    using lanes16::developRow;
    pickRow(e, s, &developRow<true, true>, &developRow<true, false>, &developRow<false, true>,
            &developRow<false, false>)(n, x0, count, e, s);
    return;
  }
  using lanes8::developRow;
  pickRow(e, s, &developRow<true, true>, &developRow<true, false>, &developRow<false, true>,
          &developRow<false, false>)(n, x0, count, e, s);
}

void encode(const float* r, const float* g, const float* b, int count, const Encoder& e, const CodeSink& s) {
  if (count < 8) {
    portableKernels().encode(r, g, b, count, e, s);
    return;
  }
  pickRow(e, s, &encodeRow<true, true>, &encodeRow<true, false>, &encodeRow<false, true>,
          &encodeRow<false, false>)(r, g, b, count, e, s);
}

}  // namespace

const RowKernels& avx2Kernels() {
  static const RowKernels k{&unpack, &balance, &green, &refine, &develop, &encode};
  return k;
}

}  // namespace ArriRaw::detail

#endif
