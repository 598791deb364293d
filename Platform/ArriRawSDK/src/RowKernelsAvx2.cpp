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
// The development's encoding in 512-bit vectors, where the CPU has them.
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

// log2 of positive, finite values, plus 127 (the float exponent's bias, which the callers fold into their
// constants): the exponent, and log2 of the mantissa m in [1, 2) by a polynomial in t = m - 1, a least-squares
// fit on Chebyshev nodes of log2(1 + t) / t, exact to 4e-7 (well under a hundredth of a code).
ARRIRAW_AVX2_INLINE __m256 biasedLog2Of(__m256 v) {
  const __m256i bits = _mm256_castps_si256(v);
  const __m256 exponent = _mm256_cvtepi32_ps(_mm256_srli_epi32(bits, 23));
  const __m256 m = _mm256_castsi256_ps(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
  const __m256 t = _mm256_sub_ps(m, _mm256_set1_ps(1.0f));
  __m256 p = _mm256_set1_ps(0.0151279155f);
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.0781582063f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.192385052f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.324616382f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.473113344f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.720515514f));
  p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.44266405f));
  return _mm256_fmadd_ps(p, t, exponent);
}

// 2^v for v in about [-126, 126]: the nearest integer as exponent, the rest by its series (to about 1e-7).
ARRIRAW_AVX2_INLINE __m256 exp2Of(__m256 v) {
  const __m256 whole = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m256 f = _mm256_sub_ps(v, whole);
  __m256 p = _mm256_set1_ps(1.5403530393381606e-4f);
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.3333558146428443e-3f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(9.6181291076284772e-3f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(5.5504108664821580e-2f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.24022650695910071f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.69314718055994531f));
  p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
  const __m256i scale = _mm256_slli_epi32(_mm256_cvtps_epi32(whole), 23);
  return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), scale));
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

// Companded values back to linear light (Companding::linear).
ARRIRAW_AVX2_INLINE __m256 linearOf(const Companding& k, __m256 c) {
  const __m256 above = _mm256_cmp_ps(c, _mm256_set1_ps(k.atToe), _CMP_GT_OQ);
  const __m256 below =
      _mm256_add_ps(_mm256_set1_ps(kCompandingToe),
                    _mm256_mul_ps(_mm256_sub_ps(c, _mm256_set1_ps(k.atToe)), _mm256_set1_ps(k.inverseSlope)));
  return choose(above, _mm256_mul_ps(c, c), below);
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

ARRIRAW_AVX2_INLINE __m256 ld(const float* p) { return _mm256_loadu_ps(p); }

ARRIRAW_AVX2_INLINE __m256 absolute(__m256 v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }

// 1 / v to about 23 bits: one Newton step on the CPU's quick reciprocal, several times faster than a
// division. (The quick reciprocal alone, 12 bits, would move a weighted blend near black by many codes.)
ARRIRAW_AVX2_INLINE __m256 inverse(__m256 v) {
  const __m256 r = _mm256_rcp_ps(v);
  return _mm256_mul_ps(r, _mm256_fnmadd_ps(v, r, _mm256_set1_ps(2.0f)));
}

ARRIRAW_AVX2_INLINE __m256 quotient(__m256 a, __m256 b) { return _mm256_mul_ps(a, inverse(b)); }

// One side's estimate (the portable side()'s), and its change to the power 1.5 (the inverse of its weight).
ARRIRAW_AVX2_INLINE __m256 side(__m256 c, __m256 near, __m256 far, __m256 beyond, __m256 across, __m256& q) {
  __m256 gradient = _mm256_add_ps(absolute(_mm256_sub_ps(near, beyond)), absolute(_mm256_sub_ps(c, far)));
  gradient = _mm256_add_ps(gradient, _mm256_add_ps(across, _mm256_set1_ps(kGradientFloor)));
  q = _mm256_mul_ps(gradient, _mm256_sqrt_ps(gradient));
  const __m256 half = _mm256_set1_ps(0.5f), slope = _mm256_sub_ps(c, far);
  const __m256 atNear = _mm256_add_ps(near, _mm256_mul_ps(slope, half));
  const __m256 atFar = _mm256_add_ps(slope, _mm256_mul_ps(_mm256_add_ps(near, beyond), half));
  return _mm256_add_ps(atNear, _mm256_mul_ps(_mm256_sub_ps(atFar, atNear), _mm256_set1_ps(kSecondShare)));
}

// Two changes in the rows (columns) on both sides of a site, weighted as the portable form's.
ARRIRAW_AVX2_INLINE __m256 across(__m256 a, __m256 aFar, __m256 b, __m256 bFar, float weight = kAcrossWeight) {
  return _mm256_mul_ps(_mm256_set1_ps(weight),
                       _mm256_add_ps(absolute(_mm256_sub_ps(a, aFar)), absolute(_mm256_sub_ps(b, bFar))));
}

// Green at the eight red or blue sites of columns 2k … 2k + 15 (every other column, read from the rows split by
// column, so no lane is spent on a green site), then interleaved with the green sites' own samples.
ARRIRAW_AVX2_INLINE __m256 green8(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  // Columns of the colour sites, and of the green sites, of this row; the green left of colour site k is
  // green-site column k (green-red rows) or k - 1 (blue-green rows). Rows two above and below have the same
  // columns; in the rows next to this one the colour sites' columns hold green.
  const float* const* colour = greenRed ? n.oddColumns : n.evenColumns;
  const float* const* greenColumns = greenRed ? n.evenColumns : n.oddColumns;
  const int greenOffset = greenRed ? 0 : -1;
  const float* greens = greenColumns[kRawReach] + greenOffset;
  const float* greensAbove = greenColumns[kRawReach - 2] + greenOffset;
  const float* greensBelow = greenColumns[kRawReach + 2] + greenOffset;
  const float* row = colour[kRawReach];
  const __m256 c = ld(row + k);
  const __m256 w = ld(greens + k), e = ld(greens + k + 1);
  const __m256 north = ld(colour[2] + k), south = ld(colour[4] + k);
  // The rows next to this one hold the other colour in the green sites' columns.
  const float* otherAbove = greenColumns[kRawReach - 1] + greenOffset;
  const float* otherBelow = greenColumns[kRawReach + 1] + greenOffset;
  const __m256 aboveLeft = ld(otherAbove + k), aboveRight = ld(otherAbove + k + 1);
  const __m256 belowLeft = ld(otherBelow + k), belowRight = ld(otherBelow + k + 1);
  const __m256 otherAcross = across(aboveLeft, aboveRight, belowLeft, belowRight, kOtherWeight);
  const __m256 otherAlong = across(aboveLeft, belowLeft, aboveRight, belowRight, kOtherWeight);
  __m256 qw, qe, qn, qs;
  const __m256 vw =
      side(c, w, ld(row + k - 1), ld(greens + k - 1),
           _mm256_add_ps(otherAcross, across(north, ld(colour[2] + k - 1), south, ld(colour[4] + k - 1))), qw);
  const __m256 ve =
      side(c, e, ld(row + k + 1), ld(greens + k + 2),
           _mm256_add_ps(otherAcross, across(north, ld(colour[2] + k + 1), south, ld(colour[4] + k + 1))), qe);
  const __m256 vn = side(c, north, ld(colour[1] + k), ld(colour[0] + k),
                         _mm256_add_ps(otherAlong, across(w, ld(greensAbove + k), e, ld(greensAbove + k + 1))), qn);
  const __m256 vs = side(c, south, ld(colour[5] + k), ld(colour[6] + k),
                         _mm256_add_ps(otherAlong, across(w, ld(greensBelow + k), e, ld(greensBelow + k + 1))), qs);
  // The blend with weights 1/q in the portable form's order of operations, every quotient a true division: the
  // same roundings give the same green. (On wild data the four weights differ by many orders and the sides'
  // estimates by more than the picture's range; any other form of the blend, or the quick reciprocal, then moves
  // it by more than a code.)
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 ww = _mm256_div_ps(one, qw), we = _mm256_div_ps(one, qe);
  const __m256 wn = _mm256_div_ps(one, qn), ws = _mm256_div_ps(one, qs);
  const __m256 weights = _mm256_add_ps(_mm256_add_ps(ww, we), _mm256_add_ps(wn, ws));
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vw, ww), _mm256_mul_ps(ve, we)),
                                   _mm256_add_ps(_mm256_mul_ps(vn, wn), _mm256_mul_ps(vs, ws)));
  __m256 v = _mm256_div_ps(sum, weights);
  const __m256 lo = _mm256_min_ps(_mm256_min_ps(w, e), _mm256_min_ps(north, south));
  const __m256 hi = _mm256_max_ps(_mm256_max_ps(w, e), _mm256_max_ps(north, south));
  const __m256 spread = _mm256_sub_ps(hi, lo);
  return _mm256_min_ps(_mm256_add_ps(hi, spread), _mm256_max_ps(_mm256_sub_ps(lo, spread), v));
}

// Green at the eight colour sites of columns 2k … 2k + 15 (from green8) in the colour differences' domain, with
// their colour differences, stored at the colour sites alone and in image order with the green sites' own.
ARRIRAW_AVX2_INLINE void store8(const Neighbourhood& n, int k, __m256 greenEstimate, float* g, float* d, float* gc,
                                float* dc) {
  const bool greenRed = n.greenRedRow;
  const __m256 v = greenEstimate;
  const __m256 diff = _mm256_sub_ps(ld((greenRed ? n.oddColumns : n.evenColumns)[kRawReach] + k), v);
  _mm256_storeu_ps(gc + k, v);
  _mm256_storeu_ps(dc + k, diff);
  // Back to image order: column 2k is a green site in green-red rows, a colour site in blue-green rows.
  const __m256 own = ld((greenRed ? n.evenColumns : n.oddColumns)[kRawReach] + k);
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

// Two vectors of eight as one of sixteen (a in the low half).
ARRIRAW_AVX512_INLINE __m512 joined(__m256 a, __m256 b) {
  return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(a)), _mm256_castps_pd(b), 1));
}

// A row's constant in both halves.
ARRIRAW_AVX512_INLINE __m512 both(__m256 a) { return _mm512_castpd_ps(_mm512_broadcast_f64x4(_mm256_castps_pd(a))); }

// side(), across() and green8() on sixteen colour sites (columns 2k … 2k + 31): the same steps, so the same
// green, in half the steps.
ARRIRAW_AVX512_INLINE __m512 ld16(const float* p) { return _mm512_loadu_ps(p); }

ARRIRAW_AVX512_INLINE __m512 absolute16(__m512 v) {
  return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}

ARRIRAW_AVX512_INLINE __m512 side16(__m512 c, __m512 near, __m512 far, __m512 beyond, __m512 across, __m512& q) {
  __m512 gradient = _mm512_add_ps(absolute16(_mm512_sub_ps(near, beyond)), absolute16(_mm512_sub_ps(c, far)));
  gradient = _mm512_add_ps(gradient, _mm512_add_ps(across, _mm512_set1_ps(kGradientFloor)));
  q = _mm512_mul_ps(gradient, _mm512_sqrt_ps(gradient));
  const __m512 half = _mm512_set1_ps(0.5f), slope = _mm512_sub_ps(c, far);
  const __m512 atNear = _mm512_add_ps(near, _mm512_mul_ps(slope, half));
  const __m512 atFar = _mm512_add_ps(slope, _mm512_mul_ps(_mm512_add_ps(near, beyond), half));
  return _mm512_add_ps(atNear, _mm512_mul_ps(_mm512_sub_ps(atFar, atNear), _mm512_set1_ps(kSecondShare)));
}

ARRIRAW_AVX512_INLINE __m512 across16(__m512 a, __m512 aFar, __m512 b, __m512 bFar, float weight = kAcrossWeight) {
  return _mm512_mul_ps(_mm512_set1_ps(weight),
                       _mm512_add_ps(absolute16(_mm512_sub_ps(a, aFar)), absolute16(_mm512_sub_ps(b, bFar))));
}

ARRIRAW_AVX512_INLINE __m512 green16(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  const float* const* colour = greenRed ? n.oddColumns : n.evenColumns;
  const float* const* greenColumns = greenRed ? n.evenColumns : n.oddColumns;
  const int greenOffset = greenRed ? 0 : -1;
  const float* greens = greenColumns[kRawReach] + greenOffset;
  const float* greensAbove = greenColumns[kRawReach - 2] + greenOffset;
  const float* greensBelow = greenColumns[kRawReach + 2] + greenOffset;
  const float* row = colour[kRawReach];
  const __m512 c = ld16(row + k);
  const __m512 w = ld16(greens + k), e = ld16(greens + k + 1);
  const __m512 north = ld16(colour[2] + k), south = ld16(colour[4] + k);
  const float* otherAbove = greenColumns[kRawReach - 1] + greenOffset;
  const float* otherBelow = greenColumns[kRawReach + 1] + greenOffset;
  const __m512 aboveLeft = ld16(otherAbove + k), aboveRight = ld16(otherAbove + k + 1);
  const __m512 belowLeft = ld16(otherBelow + k), belowRight = ld16(otherBelow + k + 1);
  const __m512 otherAcross = across16(aboveLeft, aboveRight, belowLeft, belowRight, kOtherWeight);
  const __m512 otherAlong = across16(aboveLeft, belowLeft, aboveRight, belowRight, kOtherWeight);
  __m512 qw, qe, qn, qs;
  const __m512 vw =
      side16(c, w, ld16(row + k - 1), ld16(greens + k - 1),
             _mm512_add_ps(otherAcross, across16(north, ld16(colour[2] + k - 1), south, ld16(colour[4] + k - 1))), qw);
  const __m512 ve =
      side16(c, e, ld16(row + k + 1), ld16(greens + k + 2),
             _mm512_add_ps(otherAcross, across16(north, ld16(colour[2] + k + 1), south, ld16(colour[4] + k + 1))), qe);
  const __m512 vn =
      side16(c, north, ld16(colour[1] + k), ld16(colour[0] + k),
             _mm512_add_ps(otherAlong, across16(w, ld16(greensAbove + k), e, ld16(greensAbove + k + 1))), qn);
  const __m512 vs =
      side16(c, south, ld16(colour[5] + k), ld16(colour[6] + k),
             _mm512_add_ps(otherAlong, across16(w, ld16(greensBelow + k), e, ld16(greensBelow + k + 1))), qs);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 ww = _mm512_div_ps(one, qw), we = _mm512_div_ps(one, qe);
  const __m512 wn = _mm512_div_ps(one, qn), ws = _mm512_div_ps(one, qs);
  const __m512 weights = _mm512_add_ps(_mm512_add_ps(ww, we), _mm512_add_ps(wn, ws));
  const __m512 sum = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(vw, ww), _mm512_mul_ps(ve, we)),
                                   _mm512_add_ps(_mm512_mul_ps(vn, wn), _mm512_mul_ps(vs, ws)));
  __m512 v = _mm512_div_ps(sum, weights);
  const __m512 lo = _mm512_min_ps(_mm512_min_ps(w, e), _mm512_min_ps(north, south));
  const __m512 hi = _mm512_max_ps(_mm512_max_ps(w, e), _mm512_max_ps(north, south));
  const __m512 spread = _mm512_sub_ps(hi, lo);
  return _mm512_min_ps(_mm512_add_ps(hi, spread), _mm512_max_ps(_mm512_sub_ps(lo, spread), v));
}

// green() with the estimates sixteen to a step (pairs >= 16).
ARRIRAW_AVX512 void green512(const Neighbourhood& n, int first, int pairs, float* g, float* d, float* gc, float* dc) {
  constexpr int kPiece = 64;
  float estimates[kPiece];
  for (int start = 0; start < pairs; start += kPiece) {
    const int from = std::min(start, pairs - 16), size = std::min(kPiece, pairs - from);
    for (int b = 0; b < size; b += 16) {
      const int at = std::min(b, size - 16);
      _mm512_storeu_ps(estimates + at, green16(n, first + from + at));
    }
    auto blockAt = [&](int b) { return std::min(b, size - 8); };
    for (int b = 0; b < size; b += 8) {
      store8(n, first + from + blockAt(b), _mm256_loadu_ps(estimates + blockAt(b)), g, d, gc, dc);
    }
  }
}

ARRIRAW_AVX2 void green(const Neighbourhood& n, int x0, int count, float* g, float* d, float* gc, float* dc) {
  // Pairs of columns k cover image columns 2k and 2k + 1.
  const int first = x0 >= 0 ? x0 / 2 : -((1 - x0) / 2);
  const int last = (x0 + count - 1) >= 0 ? (x0 + count - 1) / 2 : -((2 - x0 - count) / 2);
  const int pairs = last - first + 1;
  if (pairs < 8) {
    portableKernels().green(n, x0, count, g, d, gc, dc);
    return;
  }
  if (pairs >= 16 && useAvx512()) {
    green512(n, first, pairs, g, d, gc, dc);
    return;
  }
  // In pieces: first the estimates (each a long chain of dependent steps), then their conversion (another), so
  // the CPU runs several of one kind side by side. Where a piece is short it starts earlier: the same values,
  // written twice.
  constexpr int kPiece = 64;
  float estimates[kPiece];
  for (int start = 0; start < pairs; start += kPiece) {
    const int from = std::min(start, pairs - 8), size = std::min(kPiece, pairs - from);
    auto blockAt = [&](int b) { return std::min(b, size - 8); };
    for (int b = 0; b < size; b += 8) _mm256_storeu_ps(estimates + blockAt(b), green8(n, first + from + blockAt(b)));
    for (int b = 0; b < size; b += 8) {
      store8(n, first + from + blockAt(b), _mm256_loadu_ps(estimates + blockAt(b)), g, d, gc, dc);
    }
  }
}

// A same-colour neighbour's weight in a site's refinement (the portable alike()).
ARRIRAW_AVX2_INLINE __m256 alike(__m256 neighbour, __m256 own, __m256 inverseScale) {
  const __m256 t = _mm256_mul_ps(_mm256_sub_ps(neighbour, own), inverseScale);
  return inverse(_mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(t, t)));
}

// A site's level in the red and blue step: |green| + kRatioFloor.
ARRIRAW_AVX2_INLINE __m256 ratioLevelOf(__m256 green) {
  return _mm256_add_ps(absolute(green), _mm256_set1_ps(kRatioFloor));
}

// A site's level in the refinement: |value| + kLikeDifferenceFloor.
ARRIRAW_AVX2_INLINE __m256 levelOf(__m256 green) {
  return _mm256_add_ps(absolute(green), _mm256_set1_ps(kLikeDifferenceFloor));
}

// A green neighbour of a colour site as the ratio of the site's sample to that colour's mean on the neighbour
// (the site's and `farSample`, the next one out) predicts it at the site (the portable refine()'s).
ARRIRAW_AVX2_INLINE __m256 predictedGreen(__m256 neighbourGreen, __m256 sample, __m256 farSample, __m256 sampleLevel) {
  const __m256 mean = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(sample, farSample));
  const __m256 ratio = _mm256_min_ps(quotient(sampleLevel, levelOf(mean)), _mm256_set1_ps(kLevelRatioLimit));
  return _mm256_mul_ps(neighbourGreen, ratio);
}

// A neighbour's sample (green plus difference) as its ratio predicts it at the site, the ratio at most
// kLevelRatioLimit (the portable develop()'s).
ARRIRAW_AVX2_INLINE __m256 predicted(__m256 neighbourGreen, __m256 difference, __m256 ratio) {
  return _mm256_mul_ps(_mm256_add_ps(neighbourGreen, difference),
                       _mm256_min_ps(ratio, _mm256_set1_ps(kLevelRatioLimit)));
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
    _mm256_storeu_ps(gx, _mm256_blend_ps(ld(green), v0, 0xAA));
    _mm256_storeu_ps(gx + 8, _mm256_blend_ps(ld(green + 8), v1, 0xAA));
    _mm256_storeu_ps(dx, _mm256_blend_ps(ld(difference), r0, 0xAA));
    _mm256_storeu_ps(dx + 8, _mm256_blend_ps(ld(difference + 8), r1, 0xAA));
  } else {
    _mm256_storeu_ps(gx, _mm256_blend_ps(ld(green), v0, 0x55));
    _mm256_storeu_ps(gx + 8, _mm256_blend_ps(ld(green + 8), v1, 0x55));
    _mm256_storeu_ps(dx, _mm256_blend_ps(ld(difference), r0, 0x55));
    _mm256_storeu_ps(dx + 8, _mm256_blend_ps(ld(difference + 8), r1, 0x55));
  }
}

ARRIRAW_AVX2_INLINE void refine8(const Estimate& est, int k, float* g, float* d, float* gc, float* dc, float* lc) {
  const float* here = est.differenceAtColour[kRefineReach];
  const __m256 own = ld(here + k), greenOwn = ld(est.greenAtColour[kRefineReach] + k);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 level = levelOf(greenOwn);
  const __m256 inverseScale = inverse(_mm256_mul_ps(_mm256_set1_ps(kLikeDifference), level));
  const float* greenHere = est.greenAtColour[kRefineReach];
  const __m256 w = ld(here + k - 1), e = ld(here + k + 1);
  const __m256 north = ld(est.differenceAtColour[kRefineReach - 2] + k);
  const __m256 south = ld(est.differenceAtColour[kRefineReach + 2] + k);
  const __m256 ww = alike(w, own, inverseScale), we = alike(e, own, inverseScale);
  const __m256 wn = alike(north, own, inverseScale), ws = alike(south, own, inverseScale);
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(w, ww), _mm256_mul_ps(e, we)),
                                   _mm256_add_ps(_mm256_mul_ps(north, wn), _mm256_mul_ps(south, ws)));
  const __m256 weights = _mm256_add_ps(_mm256_add_ps(ww, we), _mm256_add_ps(wn, ws));
  const __m256 refinedFirst = quotient(_mm256_add_ps(own, sum), _mm256_add_ps(one, weights));
  // Within kGreenNotchShare of the range of the green neighbours as the ratio of the site's colour predicts
  // them: the greens left and right in this row, above and below in the rows next to it.
  // Those are green sites, whose green is their own sample: read split by column, no shuffle needed.
  const bool greenRed = est.greenRedRow;
  const float* greens = greenRed ? est.evenColumns[1] + k : est.oddColumns[1] + k - 1;
  const __m256 greenLeft = ld(greens), greenRight = ld(greens + 1);
  const __m256 greenUp = ld((greenRed ? est.oddColumns : est.evenColumns)[0] + k);
  const __m256 greenDown = ld((greenRed ? est.oddColumns : est.evenColumns)[2] + k);
  const __m256 sample = _mm256_add_ps(greenOwn, own), sampleLevel = levelOf(sample);
  const __m256 pLeft =
      predictedGreen(greenLeft, sample, _mm256_add_ps(ld(greenHere + k - 1), ld(here + k - 1)), sampleLevel);
  const __m256 pRight =
      predictedGreen(greenRight, sample, _mm256_add_ps(ld(greenHere + k + 1), ld(here + k + 1)), sampleLevel);
  const __m256 pUp = predictedGreen(greenUp, sample,
                                    _mm256_add_ps(ld(est.greenAtColour[kRefineReach - 2] + k),
                                                  ld(est.differenceAtColour[kRefineReach - 2] + k)),
                                    sampleLevel);
  const __m256 pDown = predictedGreen(greenDown, sample,
                                      _mm256_add_ps(ld(est.greenAtColour[kRefineReach + 2] + k),
                                                    ld(est.differenceAtColour[kRefineReach + 2] + k)),
                                      sampleLevel);
  const __m256 lowest = _mm256_min_ps(_mm256_min_ps(pLeft, pRight), _mm256_min_ps(pUp, pDown));
  const __m256 highest = _mm256_max_ps(_mm256_max_ps(pLeft, pRight), _mm256_max_ps(pUp, pDown));
  const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(greenOwn, _mm256_sub_ps(own, refinedFirst)),
                                               _mm256_mul_ps(_mm256_set1_ps(kGreenNotchShare), lowest)),
                                 _mm256_mul_ps(_mm256_set1_ps(1.0f / kGreenNotchShare), highest));
  const __m256 refined = _mm256_sub_ps(sample, v);
  _mm256_storeu_ps(gc + k, v);
  _mm256_storeu_ps(dc + k, refined);
  _mm256_storeu_ps(lc + k, inverse(ratioLevelOf(v)));
  storeRefined8(est, k, v, refined, g, d);
}

// refine8 on sixteen colour sites: the same steps, the quick reciprocals taken eight at a time as there (the
// 512-bit one is another approximation).
ARRIRAW_AVX512_INLINE __m512 inverse16(__m512 v) {
  const __m256 low = _mm512_castps512_ps256(v);
  const __m256 high = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
  const __m512 r = joined(_mm256_rcp_ps(low), _mm256_rcp_ps(high));
  return _mm512_mul_ps(r, _mm512_fnmadd_ps(v, r, _mm512_set1_ps(2.0f)));
}

ARRIRAW_AVX512_INLINE __m512 quotient16(__m512 a, __m512 b) { return _mm512_mul_ps(a, inverse16(b)); }

ARRIRAW_AVX512_INLINE __m512 plusFloor16(__m512 v, float floor) {
  return _mm512_add_ps(absolute16(v), _mm512_set1_ps(floor));
}

ARRIRAW_AVX512_INLINE __m512 alike16(__m512 neighbour, __m512 own, __m512 inverseScale) {
  const __m512 t = _mm512_mul_ps(_mm512_sub_ps(neighbour, own), inverseScale);
  return inverse16(_mm512_add_ps(_mm512_set1_ps(1.0f), _mm512_mul_ps(t, t)));
}

ARRIRAW_AVX512_INLINE __m512 predictedGreen16(__m512 neighbourGreen, __m512 sample, __m512 farSample,
                                              __m512 sampleLevel) {
  const __m512 mean = _mm512_mul_ps(_mm512_set1_ps(0.5f), _mm512_add_ps(sample, farSample));
  const __m512 ratio =
      _mm512_min_ps(quotient16(sampleLevel, plusFloor16(mean, kLikeDifferenceFloor)), _mm512_set1_ps(kLevelRatioLimit));
  return _mm512_mul_ps(neighbourGreen, ratio);
}

ARRIRAW_AVX512_INLINE void refine16(const Estimate& est, int k, float* g, float* d, float* gc, float* dc, float* lc) {
  const float* here = est.differenceAtColour[kRefineReach];
  const float* greenHere = est.greenAtColour[kRefineReach];
  const __m512 own = ld16(here + k), greenOwn = ld16(greenHere + k);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 level = plusFloor16(greenOwn, kLikeDifferenceFloor);
  const __m512 inverseScale = inverse16(_mm512_mul_ps(_mm512_set1_ps(kLikeDifference), level));
  const __m512 w = ld16(here + k - 1), e = ld16(here + k + 1);
  const __m512 north = ld16(est.differenceAtColour[kRefineReach - 2] + k);
  const __m512 south = ld16(est.differenceAtColour[kRefineReach + 2] + k);
  const __m512 ww = alike16(w, own, inverseScale), we = alike16(e, own, inverseScale);
  const __m512 wn = alike16(north, own, inverseScale), ws = alike16(south, own, inverseScale);
  const __m512 sum = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(w, ww), _mm512_mul_ps(e, we)),
                                   _mm512_add_ps(_mm512_mul_ps(north, wn), _mm512_mul_ps(south, ws)));
  const __m512 weights = _mm512_add_ps(_mm512_add_ps(ww, we), _mm512_add_ps(wn, ws));
  const __m512 refinedFirst = quotient16(_mm512_add_ps(own, sum), _mm512_add_ps(one, weights));
  const bool greenRed = est.greenRedRow;
  const float* greens = greenRed ? est.evenColumns[1] + k : est.oddColumns[1] + k - 1;
  const __m512 greenLeft = ld16(greens), greenRight = ld16(greens + 1);
  const __m512 greenUp = ld16((greenRed ? est.oddColumns : est.evenColumns)[0] + k);
  const __m512 greenDown = ld16((greenRed ? est.oddColumns : est.evenColumns)[2] + k);
  const __m512 sample = _mm512_add_ps(greenOwn, own), sampleLevel = plusFloor16(sample, kLikeDifferenceFloor);
  const __m512 pLeft =
      predictedGreen16(greenLeft, sample, _mm512_add_ps(ld16(greenHere + k - 1), ld16(here + k - 1)), sampleLevel);
  const __m512 pRight =
      predictedGreen16(greenRight, sample, _mm512_add_ps(ld16(greenHere + k + 1), ld16(here + k + 1)), sampleLevel);
  const __m512 pUp = predictedGreen16(greenUp, sample,
                                      _mm512_add_ps(ld16(est.greenAtColour[kRefineReach - 2] + k),
                                                    ld16(est.differenceAtColour[kRefineReach - 2] + k)),
                                      sampleLevel);
  const __m512 pDown = predictedGreen16(greenDown, sample,
                                        _mm512_add_ps(ld16(est.greenAtColour[kRefineReach + 2] + k),
                                                      ld16(est.differenceAtColour[kRefineReach + 2] + k)),
                                        sampleLevel);
  const __m512 lowest = _mm512_min_ps(_mm512_min_ps(pLeft, pRight), _mm512_min_ps(pUp, pDown));
  const __m512 highest = _mm512_max_ps(_mm512_max_ps(pLeft, pRight), _mm512_max_ps(pUp, pDown));
  const __m512 v = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(greenOwn, _mm512_sub_ps(own, refinedFirst)),
                                               _mm512_mul_ps(_mm512_set1_ps(kGreenNotchShare), lowest)),
                                 _mm512_mul_ps(_mm512_set1_ps(1.0f / kGreenNotchShare), highest));
  const __m512 refined = _mm512_sub_ps(sample, v);
  _mm512_storeu_ps(gc + k, v);
  _mm512_storeu_ps(dc + k, refined);
  _mm512_storeu_ps(lc + k, inverse16(plusFloor16(v, kRatioFloor)));
  storeRefined8(est, k, _mm512_castps512_ps256(v), _mm512_castps512_ps256(refined), g, d);
  storeRefined8(est, k + 8, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)),
                _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(refined), 1)), g, d);
}

// refine() sixteen sites to a step (pairs >= 16).
ARRIRAW_AVX512 void refine512(const Estimate& est, int first, int pairs, float* g, float* d, float* gc, float* dc,
                              float* lc) {
  int i = 0;
  for (; i + 16 <= pairs; i += 16) refine16(est, first + i, g, d, gc, dc, lc);
  if (i < pairs) refine16(est, first + pairs - 16, g, d, gc, dc, lc);
}

// Pairs of columns k covering [x0, x0 + count): k = floor(x / 2).
inline int pairOf(int x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }

ARRIRAW_AVX2 void refine(const Estimate& est, int x0, int count, float* g, float* d, float* gc, float* dc, float* lc) {
  const int first = pairOf(x0), last = pairOf(x0 + count - 1);
  const int pairs = last - first + 1;
  if (pairs < 8) {
    portableKernels().refine(est, x0, count, g, d, gc, dc, lc);
    return;
  }
  if (pairs >= 16 && useAvx512()) {
    refine512(est, first, pairs, g, d, gc, dc, lc);
    return;
  }
  int i = 0;
  for (; i + 8 <= pairs; i += 8) refine8(est, first + i, g, d, gc, dc, lc);
  if (i < pairs) refine8(est, last - 7, g, d, gc, dc, lc);  // the last eight again: the same values, written twice
}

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

// Codes of eight values, rounded, as 16-bit samples (the pack saturates to [0, 65535]). NaN gives 0, as in
// the portable form.
template <bool kRec709>
ARRIRAW_AVX2_INLINE __m128i encode8(const Curve8& t, __m256 x) {
  const __m256 limited = _mm256_min_ps(x, t.top);  // NaN gives `top` here; the toe is taken below
  __m256 y;
  if constexpr (kRec709) {
    const __m256 log2 = _mm256_sub_ps(biasedLog2Of(limited), _mm256_set1_ps(127.0f));
    y = _mm256_fmadd_ps(t.logGain, exp2Of(_mm256_mul_ps(_mm256_set1_ps(0.45f), log2)), t.outOffset);
  } else {
    y = _mm256_fmadd_ps(t.logGain, biasedLog2Of(_mm256_fmadd_ps(t.inScale, limited, t.inOffset)), t.outOffset);
  }
  // Far below zero (and NaN) the conversion gives the integer minimum, which the pack takes to 0.
  const __m256 toe = _mm256_fmadd_ps(t.toeSlope, x, t.toeOffset);
  y = _mm256_blendv_ps(toe, y, _mm256_cmp_ps(x, t.cut, _CMP_GT_OQ));
  // Rounded to nearest; every value here is far inside the integer range, and the pack clamps.
  const __m256i codes = _mm256_cvtps_epi32(y);
  return _mm_packus_epi32(_mm256_castsi256_si128(codes), _mm256_extracti128_si256(codes, 1));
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

ARRIRAW_AVX2_INLINE __m256 row(const Matrix8& m, int i, __m256 r, __m256 g, __m256 b) {
  return _mm256_fmadd_ps(m.m[i][2], b, _mm256_fmadd_ps(m.m[i][1], g, _mm256_mul_ps(m.m[i][0], r)));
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

// Eight developed pixels from sink index i: converted, encoded and stored.
template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX2_INLINE void put8(const Matrix8& m, const Curve8& t, const CodeSink& s, int i, __m256 r, __m256 g,
                              __m256 b) {
  store8<kInterleaved>(s, i, encode8<kRec709>(t, row(m, 0, r, g, b)), encode8<kRec709>(t, row(m, 1, r, g, b)),
                       encode8<kRec709>(t, row(m, 2, r, g, b)));
}

// The inverse of a neighbour's weight: the squared difference of its green from the site's own.
ARRIRAW_AVX2_INLINE __m256 unlikeness(__m256 green, __m256 neighbourGreen) {
  const __m256 gradient = _mm256_add_ps(absolute(_mm256_sub_ps(green, neighbourGreen)), _mm256_set1_ps(kGradientFloor));
  return _mm256_mul_ps(gradient, gradient);
}

// Codes of one channel for eight pairs of columns, in image order: sixteen pixels as two halves.
struct Channel16 {
  __m128i low, high;
};

ARRIRAW_AVX2_INLINE Channel16 inOrder(__m128i first, __m128i second) {
  return {_mm_unpacklo_epi16(first, second), _mm_unpackhi_epi16(first, second)};
}

// Linear red, green and blue of the eight green sites and the eight colour sites of sixteen pixels.
struct Pixels16 {
  __m256 rG, gG, bG, rC, gC, bC;
};

// Sixteen pixels, columns 2k … 2k + 15: the eight green sites and the eight colour sites each in their own
// lanes (so every lane does one site's work), read from the rows split by column.
ARRIRAW_AVX2_INLINE Pixels16 developPairs(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  // This row's colour sites left and right of a green site are entries k + o and k + o + 1; the rows above
  // and below have their colour sites straight above and below it (entry k) and diagonal to a colour site
  // (entries k + od and k + od + 1).
  const int o = greenRed ? -1 : 0;
  const float *gc0 = n.greenAtColour[0], *gc1 = n.greenAtColour[1], *gc2 = n.greenAtColour[2];
  const float *dc0 = n.differenceAtColour[0], *dc1 = n.differenceAtColour[1], *dc2 = n.differenceAtColour[2];
  const float *lc0 = n.inverseLevelAtColour[0], *lc1 = n.inverseLevelAtColour[1], *lc2 = n.inverseLevelAtColour[2];
  const float* greenSamples = (greenRed ? n.evenColumns : n.oddColumns)[kRawReach];
  const float* linearGreenSamples = greenRed ? n.linearEven : n.linearOdd;
  const float* linearColourSamples = greenRed ? n.linearOdd : n.linearEven;

  // Green sites: the row's own colour from left and right, the other from above and below, each pair with
  // weights 1/q: (v1 q2 + v2 q1) / (q1 + q2).
  const __m256 gG = ld(greenSamples + k), levelG = ratioLevelOf(gG);
  const __m256 gL = ld(gc1 + k + o), gR = ld(gc1 + k + o + 1), gU = ld(gc0 + k), gD = ld(gc2 + k);
  const __m256 qL = unlikeness(gG, gL), qR = unlikeness(gG, gR);
  const __m256 qU = unlikeness(gG, gU), qD = unlikeness(gG, gD);
  const __m256 rL = _mm256_mul_ps(levelG, ld(lc1 + k + o)), rR = _mm256_mul_ps(levelG, ld(lc1 + k + o + 1));
  const __m256 rU = _mm256_mul_ps(levelG, ld(lc0 + k)), rD = _mm256_mul_ps(levelG, ld(lc2 + k));
  const __m256 dL = ld(dc1 + k + o), dR = ld(dc1 + k + o + 1), dU = ld(dc0 + k), dD = ld(dc2 + k);
  const __m256 notchShare = _mm256_set1_ps(kNotchShare);
  const __m256 ownG =
      _mm256_max_ps(_mm256_add_ps(gG, quotient(_mm256_fmadd_ps(dL, qR, _mm256_mul_ps(dR, qL)), _mm256_add_ps(qL, qR))),
                    _mm256_mul_ps(notchShare, _mm256_min_ps(predicted(gL, dL, rL), predicted(gR, dR, rR))));
  const __m256 otherG =
      _mm256_max_ps(_mm256_add_ps(gG, quotient(_mm256_fmadd_ps(dU, qD, _mm256_mul_ps(dD, qU)), _mm256_add_ps(qU, qD))),
                    _mm256_mul_ps(notchShare, _mm256_min_ps(predicted(gU, dU, rU), predicted(gD, dD, rD))));

  // Colour sites: the other colour from the four diagonals, both pairs together
  // (na pb + nb pa) / (qa pb + qb pa) with p = q1 q2: one division for four weights.
  const int od = -1 - o;
  const __m256 gC = ld(gc1 + k), levelC = ratioLevelOf(gC);
  const __m256 g1 = ld(gc0 + k + od), g2 = ld(gc0 + k + od + 1), g3 = ld(gc2 + k + od), g4 = ld(gc2 + k + od + 1);
  const __m256 q1 = unlikeness(gC, g1), q2 = unlikeness(gC, g2);
  const __m256 q3 = unlikeness(gC, g3), q4 = unlikeness(gC, g4);
  const __m256 r1 = _mm256_mul_ps(levelC, ld(lc0 + k + od)), r2 = _mm256_mul_ps(levelC, ld(lc0 + k + od + 1));
  const __m256 r3 = _mm256_mul_ps(levelC, ld(lc2 + k + od)), r4 = _mm256_mul_ps(levelC, ld(lc2 + k + od + 1));
  const __m256 d1 = ld(dc0 + k + od), d2 = ld(dc0 + k + od + 1), d3 = ld(dc2 + k + od), d4 = ld(dc2 + k + od + 1);
  const __m256 na = _mm256_fmadd_ps(d1, q2, _mm256_mul_ps(d2, q1));
  const __m256 nb = _mm256_fmadd_ps(d3, q4, _mm256_mul_ps(d4, q3));
  const __m256 qa = _mm256_add_ps(q1, q2), qb = _mm256_add_ps(q3, q4);
  const __m256 pa = _mm256_mul_ps(q1, q2), pb = _mm256_mul_ps(q3, q4);
  const __m256 lowestC = _mm256_min_ps(_mm256_min_ps(predicted(g1, d1, r1), predicted(g2, d2, r2)),
                                       _mm256_min_ps(predicted(g3, d3, r3), predicted(g4, d4, r4)));
  const __m256 otherC = _mm256_max_ps(_mm256_add_ps(gC, quotient(_mm256_fmadd_ps(na, pb, _mm256_mul_ps(nb, pa)),
                                                                 _mm256_fmadd_ps(qa, pb, _mm256_mul_ps(qb, pa)))),
                                      _mm256_mul_ps(notchShare, lowestC));
  const __m256 ownC = ld(linearColourSamples + k);

  // Red, green and blue of both kinds of site in linear light (each site's own sample as it is); green-red rows
  // have red as their own colour.
  const Companding& kc = companding();
  const __m256 linearOwnG = linearOf(kc, ownG), linearOtherG = linearOf(kc, otherG);
  const __m256 linearOtherC = linearOf(kc, otherC);
  const __m256 rG = greenRed ? linearOwnG : linearOtherG, bG = greenRed ? linearOtherG : linearOwnG;
  const __m256 rC = greenRed ? ownC : linearOtherC, bC = greenRed ? linearOtherC : ownC;
  return {rG, ld(linearGreenSamples + k), bG, rC, linearOf(kc, gC), bC};
}

// The sixteen pixels of developPairs(n, k) encoded and stored.
template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX2_INLINE void storePairs(const Pixels16& p, bool greenRed, int x0, int k, const Matrix8& m, const Curve8& t,
                                    const CodeSink& s) {
  const __m256 rG = p.rG, gG = p.gG, bG = p.bG, rC = p.rC, gC = p.gC, bC = p.bC;
  const __m128i redG = encode8<kRec709>(t, row(m, 0, rG, gG, bG)), redC = encode8<kRec709>(t, row(m, 0, rC, gC, bC));
  const __m128i greenG = encode8<kRec709>(t, row(m, 1, rG, gG, bG)),
                greenC = encode8<kRec709>(t, row(m, 1, rC, gC, bC));
  const __m128i blueG = encode8<kRec709>(t, row(m, 2, rG, gG, bG)), blueC = encode8<kRec709>(t, row(m, 2, rC, gC, bC));
  // Column 2k is the green site in green-red rows, the colour site in blue-green rows.
  const Channel16 red = greenRed ? inOrder(redG, redC) : inOrder(redC, redG);
  const Channel16 green = greenRed ? inOrder(greenG, greenC) : inOrder(greenC, greenG);
  const Channel16 blue = greenRed ? inOrder(blueG, blueC) : inOrder(blueC, blueG);
  const int i = 2 * k - x0;
  store8<kInterleaved>(s, i, red.low, green.low, blue.low);
  store8<kInterleaved>(s, i + 8, red.high, green.high, blue.high);
}

// biasedLog2Of, exp2Of and encode8 on sixteen values: the same steps, so the same codes.
ARRIRAW_AVX512_INLINE __m512 biasedLog2Of16(__m512 v) {
  const __m512i bits = _mm512_castps_si512(v);
  const __m512 exponent = _mm512_cvtepi32_ps(_mm512_srli_epi32(bits, 23));
  const __m512 m = _mm512_castsi512_ps(
      _mm512_or_si512(_mm512_and_si512(bits, _mm512_set1_epi32(0x007FFFFF)), _mm512_set1_epi32(0x3F800000)));
  const __m512 t = _mm512_sub_ps(m, _mm512_set1_ps(1.0f));
  __m512 p = _mm512_set1_ps(0.0151279155f);
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.0781582063f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.192385052f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.324616382f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.473113344f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.720515514f));
  p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(1.44266405f));
  return _mm512_fmadd_ps(p, t, exponent);
}

ARRIRAW_AVX512_INLINE __m512 exp2Of16(__m512 v) {
  const __m512 whole = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512 f = _mm512_sub_ps(v, whole);
  __m512 p = _mm512_set1_ps(1.5403530393381606e-4f);
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.3333558146428443e-3f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(9.6181291076284772e-3f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(5.5504108664821580e-2f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(0.24022650695910071f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(0.69314718055994531f));
  p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(1.0f));
  const __m512i scale = _mm512_slli_epi32(_mm512_cvtps_epi32(whole), 23);
  return _mm512_castsi512_ps(_mm512_add_epi32(_mm512_castps_si512(p), scale));
}

// Codes of sixteen values as encode8 gives them (low eight, high eight).
template <bool kRec709>
ARRIRAW_AVX512_INLINE __m256i encode16(const Curve8& t8, __m512 x) {
  const __m512 top = both(t8.top), logGain = both(t8.logGain);
  const __m512 outOffset = both(t8.outOffset);
  const __m512 limited = _mm512_min_ps(x, top);
  __m512 y;
  if constexpr (kRec709) {
    const __m512 log2 = _mm512_sub_ps(biasedLog2Of16(limited), _mm512_set1_ps(127.0f));
    y = _mm512_fmadd_ps(logGain, exp2Of16(_mm512_mul_ps(_mm512_set1_ps(0.45f), log2)), outOffset);
  } else {
    y = _mm512_fmadd_ps(logGain, biasedLog2Of16(_mm512_fmadd_ps(both(t8.inScale), limited, both(t8.inOffset))),
                        outOffset);
  }
  const __m512 toe = _mm512_fmadd_ps(both(t8.toeSlope), x, both(t8.toeOffset));
  y = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, both(t8.cut), _CMP_GT_OQ), toe, y);
  // The 32-bit codes saturated to [0, 65535] as the 256-bit pack does (negative ones to 0).
  const __m512i codes = _mm512_max_epi32(_mm512_cvtps_epi32(y), _mm512_setzero_si512());
  return _mm512_cvtusepi32_epi16(codes);
}

ARRIRAW_AVX512_INLINE __m512 row16(const Matrix8& m, int i, __m512 r, __m512 g, __m512 b) {
  const __m512 m0 = both(m.m[i][0]), m1 = both(m.m[i][1]);
  const __m512 m2 = both(m.m[i][2]);
  return _mm512_fmadd_ps(m2, b, _mm512_fmadd_ps(m1, g, _mm512_mul_ps(m0, r)));
}

// Pixels16 for thirty-two pixels: the green sites' and the colour sites' values of sixteen pairs of columns.
struct Pixels32 {
  __m512 rG, gG, bG, rC, gC, bC;
};

ARRIRAW_AVX512_INLINE __m512 unlikeness16(__m512 green, __m512 neighbourGreen) {
  const __m512 gradient = plusFloor16(_mm512_sub_ps(green, neighbourGreen), kGradientFloor);
  return _mm512_mul_ps(gradient, gradient);
}

ARRIRAW_AVX512_INLINE __m512 predicted16(__m512 neighbourGreen, __m512 difference, __m512 ratio) {
  return _mm512_mul_ps(_mm512_add_ps(neighbourGreen, difference),
                       _mm512_min_ps(ratio, _mm512_set1_ps(kLevelRatioLimit)));
}

ARRIRAW_AVX512_INLINE __m512 linearOf16(const Companding& k, __m512 c) {
  const __mmask16 above = _mm512_cmp_ps_mask(c, _mm512_set1_ps(k.atToe), _CMP_GT_OQ);
  const __m512 below =
      _mm512_add_ps(_mm512_set1_ps(kCompandingToe),
                    _mm512_mul_ps(_mm512_sub_ps(c, _mm512_set1_ps(k.atToe)), _mm512_set1_ps(k.inverseSlope)));
  return _mm512_mask_blend_ps(above, below, _mm512_mul_ps(c, c));
}

// developPairs on sixteen pairs of columns, 2k … 2k + 31: the same steps, so the same values.
ARRIRAW_AVX512_INLINE Pixels32 developPairs32(const Neighbourhood& n, int k) {
  const bool greenRed = n.greenRedRow;
  const int o = greenRed ? -1 : 0;
  const float *gc0 = n.greenAtColour[0], *gc1 = n.greenAtColour[1], *gc2 = n.greenAtColour[2];
  const float *dc0 = n.differenceAtColour[0], *dc1 = n.differenceAtColour[1], *dc2 = n.differenceAtColour[2];
  const float *lc0 = n.inverseLevelAtColour[0], *lc1 = n.inverseLevelAtColour[1], *lc2 = n.inverseLevelAtColour[2];
  const float* greenSamples = (greenRed ? n.evenColumns : n.oddColumns)[kRawReach];
  const float* linearGreenSamples = greenRed ? n.linearEven : n.linearOdd;
  const float* linearColourSamples = greenRed ? n.linearOdd : n.linearEven;

  const __m512 gG = ld16(greenSamples + k), levelG = plusFloor16(gG, kRatioFloor);
  const __m512 gL = ld16(gc1 + k + o), gR = ld16(gc1 + k + o + 1), gU = ld16(gc0 + k), gD = ld16(gc2 + k);
  const __m512 qL = unlikeness16(gG, gL), qR = unlikeness16(gG, gR);
  const __m512 qU = unlikeness16(gG, gU), qD = unlikeness16(gG, gD);
  const __m512 rL = _mm512_mul_ps(levelG, ld16(lc1 + k + o)), rR = _mm512_mul_ps(levelG, ld16(lc1 + k + o + 1));
  const __m512 rU = _mm512_mul_ps(levelG, ld16(lc0 + k)), rD = _mm512_mul_ps(levelG, ld16(lc2 + k));
  const __m512 dL = ld16(dc1 + k + o), dR = ld16(dc1 + k + o + 1), dU = ld16(dc0 + k), dD = ld16(dc2 + k);
  const __m512 notchShare = _mm512_set1_ps(kNotchShare);
  const __m512 ownG =
      _mm512_max_ps(_mm512_add_ps(gG,
                                  quotient16(_mm512_fmadd_ps(dL, qR, _mm512_mul_ps(dR, qL)), _mm512_add_ps(qL, qR))),
                    _mm512_mul_ps(notchShare, _mm512_min_ps(predicted16(gL, dL, rL), predicted16(gR, dR, rR))));
  const __m512 otherG =
      _mm512_max_ps(_mm512_add_ps(gG,
                                  quotient16(_mm512_fmadd_ps(dU, qD, _mm512_mul_ps(dD, qU)), _mm512_add_ps(qU, qD))),
                    _mm512_mul_ps(notchShare, _mm512_min_ps(predicted16(gU, dU, rU), predicted16(gD, dD, rD))));

  const int od = -1 - o;
  const __m512 gC = ld16(gc1 + k), levelC = plusFloor16(gC, kRatioFloor);
  const __m512 g1 = ld16(gc0 + k + od), g2 = ld16(gc0 + k + od + 1);
  const __m512 g3 = ld16(gc2 + k + od), g4 = ld16(gc2 + k + od + 1);
  const __m512 q1 = unlikeness16(gC, g1), q2 = unlikeness16(gC, g2);
  const __m512 q3 = unlikeness16(gC, g3), q4 = unlikeness16(gC, g4);
  const __m512 r1 = _mm512_mul_ps(levelC, ld16(lc0 + k + od)), r2 = _mm512_mul_ps(levelC, ld16(lc0 + k + od + 1));
  const __m512 r3 = _mm512_mul_ps(levelC, ld16(lc2 + k + od)), r4 = _mm512_mul_ps(levelC, ld16(lc2 + k + od + 1));
  const __m512 d1 = ld16(dc0 + k + od), d2 = ld16(dc0 + k + od + 1);
  const __m512 d3 = ld16(dc2 + k + od), d4 = ld16(dc2 + k + od + 1);
  const __m512 na = _mm512_fmadd_ps(d1, q2, _mm512_mul_ps(d2, q1));
  const __m512 nb = _mm512_fmadd_ps(d3, q4, _mm512_mul_ps(d4, q3));
  const __m512 qa = _mm512_add_ps(q1, q2), qb = _mm512_add_ps(q3, q4);
  const __m512 pa = _mm512_mul_ps(q1, q2), pb = _mm512_mul_ps(q3, q4);
  const __m512 lowestC = _mm512_min_ps(_mm512_min_ps(predicted16(g1, d1, r1), predicted16(g2, d2, r2)),
                                       _mm512_min_ps(predicted16(g3, d3, r3), predicted16(g4, d4, r4)));
  const __m512 otherC = _mm512_max_ps(_mm512_add_ps(gC, quotient16(_mm512_fmadd_ps(na, pb, _mm512_mul_ps(nb, pa)),
                                                                   _mm512_fmadd_ps(qa, pb, _mm512_mul_ps(qb, pa)))),
                                      _mm512_mul_ps(notchShare, lowestC));
  const __m512 ownC = ld16(linearColourSamples + k);

  const Companding& kc = companding();
  const __m512 linearOwnG = linearOf16(kc, ownG), linearOtherG = linearOf16(kc, otherG);
  const __m512 linearOtherC = linearOf16(kc, otherC);
  const __m512 rG = greenRed ? linearOwnG : linearOtherG, bG = greenRed ? linearOtherG : linearOwnG;
  const __m512 rC = greenRed ? ownC : linearOtherC, bC = greenRed ? linearOtherC : ownC;
  return {rG, ld16(linearGreenSamples + k), bG, rC, linearOf16(kc, gC), bC};
}

// Sixteen codes of the green sites and sixteen of the colour sites, eight of each, in image order.
ARRIRAW_AVX2_INLINE Channel16 inImageOrder(bool greenRed, __m128i green, __m128i colour) {
  return greenRed ? inOrder(green, colour) : inOrder(colour, green);
}

// The low (0) or high (1) eight of sixteen codes.
ARRIRAW_AVX2_INLINE __m128i halfOf(__m256i v, int half) {
  return half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
}

// The thirty-two pixels of developPairs32(n, k) encoded and stored.
template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX512_INLINE void storePairs32(const Pixels32& p, bool greenRed, int x0, int k, const Matrix8& m,
                                        const Curve8& t, const CodeSink& s) {
  const __m256i redG = encode16<kRec709>(t, row16(m, 0, p.rG, p.gG, p.bG));
  const __m256i redC = encode16<kRec709>(t, row16(m, 0, p.rC, p.gC, p.bC));
  const __m256i greenG = encode16<kRec709>(t, row16(m, 1, p.rG, p.gG, p.bG));
  const __m256i greenC = encode16<kRec709>(t, row16(m, 1, p.rC, p.gC, p.bC));
  const __m256i blueG = encode16<kRec709>(t, row16(m, 2, p.rG, p.gG, p.bG));
  const __m256i blueC = encode16<kRec709>(t, row16(m, 2, p.rC, p.gC, p.bC));
  // Column 2k is the green site in green-red rows, the colour site in blue-green rows.
  for (int half = 0; half < 2; ++half) {
    const Channel16 red = inImageOrder(greenRed, halfOf(redG, half), halfOf(redC, half));
    const Channel16 green = inImageOrder(greenRed, halfOf(greenG, half), halfOf(greenC, half));
    const Channel16 blue = inImageOrder(greenRed, halfOf(blueG, half), halfOf(blueC, half));
    const int i = 2 * k - x0 + 16 * half;
    store8<kInterleaved>(s, i, red.low, green.low, blue.low);
    store8<kInterleaved>(s, i + 8, red.high, green.high, blue.high);
  }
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

template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX2 void developRow(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s) {
  int first = 0, end = 0;
  if (!developEnds(n, x0, count, e, s, first, end)) return;
  if constexpr (kInterleaved) writeFirst(s.blue, count);
  const Matrix8 m = matrix8(e);
  const Curve8 t = curve8(*e.curve);
  Pixels16 pixels[kDevelopBlocks];
  int at[kDevelopBlocks];
  for (int k = first; k < end;) {
    int blocks = 0;
    for (; blocks < kDevelopBlocks && k < end; ++blocks, k = at[blocks - 1] + 8) {
      at[blocks] = std::min(k, end - 8);
      pixels[blocks] = developPairs(n, at[blocks]);
    }
    for (int b = 0; b < blocks; ++b) storePairs<kRec709, kInterleaved>(pixels[b], n.greenRedRow, x0, at[b], m, t, s);
  }
}

// developRow thirty-two pixels to a step (developPairs32, storePairs32): the same codes.
template <bool kRec709, bool kInterleaved>
ARRIRAW_AVX512 void developRow512(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s) {
  int first = 0, end = 0;
  if (!developEnds(n, x0, count, e, s, first, end)) return;
  if (end - first < 16) {
    developRow<kRec709, kInterleaved>(n, x0, count, e, s);
    return;
  }
  if constexpr (kInterleaved) writeFirst(s.blue, count);
  const Matrix8 m = matrix8(e);
  const Curve8 t = curve8(*e.curve);
  constexpr int kBlocks = kDevelopBlocks / 2;
  Pixels32 pixels[kBlocks];
  int at[kBlocks];
  for (int k = first; k < end;) {
    int blocks = 0;
    for (; blocks < kBlocks && k < end; ++blocks, k = at[blocks - 1] + 16) {
      at[blocks] = std::min(k, end - 16);
      pixels[blocks] = developPairs32(n, at[blocks]);
    }
    for (int b = 0; b < blocks; ++b) {
      storePairs32<kRec709, kInterleaved>(pixels[b], n.greenRedRow, x0, at[b], m, t, s);
    }
  }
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
  if (useAvx512()) {
    pickRow(e, s, &developRow512<true, true>, &developRow512<true, false>, &developRow512<false, true>,
            &developRow512<false, false>)(n, x0, count, e, s);
    return;
  }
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
