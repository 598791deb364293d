/*
 * Multiplies each pixel by a 3x3 integer matrix and adds offsets to get three planes of code
 * values. The coefficients are built once for each bit depth, and a row converter is picked by
 * sample size and chroma layout. Both entry points run that converter over a range of rows, one on
 * the calling thread and one in bands. Bands share only read-only data and write separate rows, so
 * they need no lock. A floating-point formula with the same weights gives unrounded codes to
 * compare with.
 */
#include "YcbcrConversion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <zilcore/threads/RowBands.h>

namespace osprane {
namespace {

// Green is the remainder, 0.7152, so the three weights sum to one and white reaches exactly the
// top of the luma range.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1.0 - kKr - kKb;
// Coefficients carry 19 fraction bits over the host's 15-bit samples: the sums of a 4:2:2 pair stay inside
// 32 bits, and rounding the coefficients moves no code by more than a tenth.
constexpr int kShift = 19;
constexpr std::int32_t kHostOne = 32768;

struct Coefficients {
  // Weights stand in r, g, b order, although the pixels are stored b, g, r.
  std::int32_t y[3], cb[3], cr[3];
  std::int32_t yOffset, cOffset;
};

Coefficients MakeCoefficients(int bitDepth) {
  // 1 for 8 bits and 4 for 10, so the luma range is 219 or 876 codes and the chroma range 224 or
  // 896.
  const double scale = static_cast<double>(1 << (bitDepth - 8));
  const double yRange = 219.0 * scale, cRange = 224.0 * scale;
  // 524288 / 32768 = 16 units per code. The 8-bit luma weights become 745, 2506 and 253, which sum
  // to 3504 = 219 * 16; white thus gives 3504 * 32768 >> 19 = 219, and 235 with the offset.
  const double unit = static_cast<double>(1 << kShift) / kHostOne;
  const auto fixed = [&](double value) { return static_cast<std::int32_t>(std::lround(value * unit)); };
  Coefficients c{};
  const double yWeights[3] = {kKr, kKg, kKb};
  // Each chroma row sums to zero, so a grey pixel lands on the offset alone, 128 or 512.
  const double cbWeights[3] = {-kKr / (2 * (1 - kKb)), -kKg / (2 * (1 - kKb)), 0.5};
  const double crWeights[3] = {0.5, -kKg / (2 * (1 - kKr)), -kKb / (2 * (1 - kKr))};
  for (int i = 0; i < 3; ++i) {
    c.y[i] = fixed(yRange * yWeights[i]);
    c.cb[i] = fixed(cRange * cbWeights[i]);
    c.cr[i] = fixed(cRange * crWeights[i]);
  }
  c.yOffset = static_cast<std::int32_t>(16 * scale);
  c.cOffset = static_cast<std::int32_t>(128 * scale);
  return c;
}

// Without the limit a sample of 65535 in all channels would give a luma of about 454, which does
// not fit a byte. The 32-bit bound on the sums depends on it too.
inline std::int32_t Sample(std::uint16_t value) { return std::min<std::int32_t>(value, kHostOne); }

// `shift` adds the extra bit of a summed pair. C++20's right shift of a negative sum rounds toward minus
// infinity, so adding half first rounds to nearest.
inline std::int32_t Apply(const std::int32_t (&k)[3], std::int32_t r, std::int32_t g, std::int32_t b, int shift) {
  // The largest sum is that of 10-bit chroma over a pair: 7168 * 65536 = 469762048, well inside 31
  // bits.
  return (k[0] * r + k[1] * g + k[2] * b + (1 << (shift - 1))) >> shift;
}

template <typename Out, ChromaLayout kLayout>
void ConvertRows(const HostPixels& in, const YcbcrPlanes& out, const Coefficients& c, std::int32_t y0,
                 std::int32_t y1) {
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::uint16_t* row = in.Row(y);
    // Strides count bytes, so the row is found on the byte pointer before the cast to the sample
    // type.
    Out* luma = reinterpret_cast<Out*>(out.data[0] + y * out.stride[0]);
    Out* cb = reinterpret_cast<Out*>(out.data[1] + y * out.stride[1]);
    Out* cr = reinterpret_cast<Out*>(out.data[2] + y * out.stride[2]);
    if constexpr (kLayout == ChromaLayout::k444) {
      for (std::int32_t x = 0; x < in.width; ++x) {
        const std::int32_t b = Sample(row[4 * x]), g = Sample(row[4 * x + 1]), r = Sample(row[4 * x + 2]);
        luma[x] = static_cast<Out>(c.yOffset + Apply(c.y, r, g, b, kShift));
        cb[x] = static_cast<Out>(c.cOffset + Apply(c.cb, r, g, b, kShift));
        cr[x] = static_cast<Out>(c.cOffset + Apply(c.cr, r, g, b, kShift));
      }
    } else {
      // Each step writes one chroma sample, so a chroma row needs (width + 1) / 2 of them: a width
      // of 5 fills indexes 0 to 2.
      for (std::int32_t x = 0; x < in.width; x += 2) {
        // An odd last pixel stands in for its missing neighbour.
        const std::int32_t x1 = std::min(x + 1, in.width - 1);
        const std::int32_t b0 = Sample(row[4 * x]), g0 = Sample(row[4 * x + 1]), r0 = Sample(row[4 * x + 2]);
        const std::int32_t b1 = Sample(row[4 * x1]), g1 = Sample(row[4 * x1 + 1]), r1 = Sample(row[4 * x1 + 2]);
        luma[x] = static_cast<Out>(c.yOffset + Apply(c.y, r0, g0, b0, kShift));
        if (x + 1 < in.width) luma[x + 1] = static_cast<Out>(c.yOffset + Apply(c.y, r1, g1, b1, kShift));
        // The pair is summed, not averaged, and the extra shift bit halves it, so rounding happens
        // once. An odd last pixel is added to itself and comes out as it would alone.
        cb[x / 2] = static_cast<Out>(c.cOffset + Apply(c.cb, r0 + r1, g0 + g1, b0 + b1, kShift + 1));
        cr[x / 2] = static_cast<Out>(c.cOffset + Apply(c.cr, r0 + r1, g0 + g1, b0 + b1, kShift + 1));
      }
    }
  }
}

using RowConverter = void (*)(const HostPixels&, const YcbcrPlanes&, const Coefficients&, std::int32_t, std::int32_t);

// Any depth but 8 takes the two-byte path; CoefficientsFor divides the depths the same way, and
// the two must stay in step.
RowConverter ConverterFor(const YcbcrPlanes& out) {
  if (out.bitDepth == 8) {
    return out.layout == ChromaLayout::k422 ? &ConvertRows<std::uint8_t, ChromaLayout::k422>
                                            : &ConvertRows<std::uint8_t, ChromaLayout::k444>;
  }
  return out.layout == ChromaLayout::k422 ? &ConvertRows<std::uint16_t, ChromaLayout::k422>
                                          : &ConvertRows<std::uint16_t, ChromaLayout::k444>;
}

const Coefficients& CoefficientsFor(const YcbcrPlanes& out) {
  static const Coefficients kEight = MakeCoefficients(8), kTen = MakeCoefficients(10);
  return out.bitDepth == 8 ? kEight : kTen;
}

}  // namespace

void ConvertToYcbcrOnThisThread(const HostPixels& in, const YcbcrPlanes& out) {
  ConverterFor(out)(in, out, CoefficientsFor(out), 0, std::max(in.height, 0));
}

void ConvertToYcbcr(const HostPixels& in, const YcbcrPlanes& out) {
  const Coefficients& coefficients = CoefficientsFor(out);
  const RowConverter convert = ConverterFor(out);
  // Eight bytes a pixel, so 1920 by 1080 gives 16588800. Negative sizes become 0 before the cast,
  // which would otherwise turn them into huge counts.
  const std::size_t bytes = std::size_t{8} * static_cast<std::size_t>(std::max(in.width, 0)) *
                            static_cast<std::size_t>(std::max(in.height, 0));
  // Every row converts, so no band fails.
  zilcore::threads::ConvertInRowBands(in.height, bytes, [&](std::int32_t first, std::int32_t end) {
    convert(in, out, coefficients, first, end);
    return true;
  });
}

// Neither rounded nor limited. Pure blue at 8 bits has y = 0.0722, so cb is 128 + 224 * 0.9278 /
// 1.8556 = 240; at 10 bits it is 960.
YcbcrCodes Rec709Codes(double r, double g, double b, int bitDepth) {
  const double scale = static_cast<double>(1 << (bitDepth - 8));
  const double y = kKr * r + kKg * g + kKb * b;
  return {(16 + 219 * y) * scale, (128 + 224 * (b - y) / (2 * (1 - kKb))) * scale,
          (128 + 224 * (r - y) / (2 * (1 - kKr))) * scale};
}

}  // namespace osprane
