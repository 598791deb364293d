#include <algorithm>
#include <cmath>

#include "CpuFeatures.h"
#include "RowKernels.h"
#include "SensorPacking.h"

namespace ArriRaw::detail {
namespace {

void balance(const std::uint16_t* codes, int width, float black, float evenGain, float oddGain, float* out, float* even,
             float* odd, float* linearEven, float* linearOdd) {
  const Companding& k = companding();
  for (int x = 0; x < width; x += 2) {
    const float a = linearEven[x / 2] = (static_cast<float>(codes[x]) - black) * evenGain;
    const float b = linearOdd[x / 2] = (static_cast<float>(codes[x + 1]) - black) * oddGain;
    out[x] = even[x / 2] = k.companded(a);
    out[x + 1] = odd[x / 2] = k.companded(b);
  }
}

// Row y's sample at column x in linear light.
inline float splitSample(const float* even, const float* odd, int x) {
  const int k = x >> 1;
  return (x & 1) != 0 ? odd[k] : even[k];
}
inline float linearSample(const Neighbourhood& n, int x) { return splitSample(n.linearEven, n.linearOdd, x); }

// A green-red row has green at even columns (G R G R); the other kind has it at odd ones (B G B
// G).
inline bool isGreenSite(bool greenRedRow, int x) { return (x & 1) == (greenRedRow ? 0 : 1); }

// The estimate from one side: the site's sample c less the colour difference on that side, read at the green
// neighbour `near` (against the mean of c and `far`, the same colour two pixels out) and at `far` (against the
// mean of `near` and `beyond`, the green three out); weighted by how little that side changes, along the site's
// own row or column (green, the site's colour, and the colour difference between them) and (`across`) along the
// two beside it.
struct SideEstimate {
  float value, change;
};

inline SideEstimate side(float c, float near, float far, float beyond, float across) {
  const float greenChange = near - beyond, slope = c - far;
  const float along =
      (std::fabs(greenChange) + std::fabs(slope)) + kDifferenceChangeWeight * std::fabs(greenChange - slope);
  const float gradient = along + (across + kGradientFloor);
  const float atNear = near + slope * 0.5f, atFar = slope + (near + beyond) * 0.5f;
  return {atNear + (atFar - atNear) * kSecondShare, gradient};
}

// The inverse of a side's weight: its change, and kOppositeShare of the opposite side's (to at most
// kOppositeLimit times its own), squared.
inline float sideWeight(float change, float opposite) {
  const float q = change + kOppositeShare * std::min(opposite, kOppositeLimit * change);
  return 1.0f / (q * q);
}

// The change of green over two pixels in the rows (or columns) on both sides of a site, weighted.
inline float across(float a, float aFar, float b, float bFar) {
  return kAcrossWeight * (std::fabs(a - aFar) + std::fabs(b - bFar));
}

void green(const Neighbourhood& n, int x0, int count, float* g, float* d, float* gc, float* dc) {
  const float* const* r = n.raw;
  const float* row = r[kRawReach];
  for (int x = x0; x < x0 + count; ++x) {
    const float c = row[x];
    if (isGreenSite(n.greenRedRow, x)) {
      g[x] = c;
      d[x] = 0.0f;
      continue;
    }
    const float w = row[x - 1], e = row[x + 1], north = r[2][x], south = r[4][x];
    // The other colour's change across the site in the rows beside it, horizontally and vertically.
    const float otherAcross =
        kOtherWeight * (std::fabs(r[2][x - 1] - r[2][x + 1]) + std::fabs(r[4][x - 1] - r[4][x + 1]));
    const float otherAlong =
        kOtherWeight * (std::fabs(r[2][x - 1] - r[4][x - 1]) + std::fabs(r[2][x + 1] - r[4][x + 1]));
    const SideEstimate west =
        side(c, w, row[x - 2], row[x - 3], otherAcross + across(north, r[2][x - 2], south, r[4][x - 2]));
    const SideEstimate east =
        side(c, e, row[x + 2], row[x + 3], otherAcross + across(north, r[2][x + 2], south, r[4][x + 2]));
    const SideEstimate up = side(c, north, r[1][x], r[0][x], otherAlong + across(w, r[1][x - 1], e, r[1][x + 1]));
    const SideEstimate down = side(c, south, r[5][x], r[6][x], otherAlong + across(w, r[5][x - 1], e, r[5][x + 1]));
    const float ww = sideWeight(west.change, east.change), we = sideWeight(east.change, west.change);
    const float wn = sideWeight(up.change, down.change), ws = sideWeight(down.change, up.change);
    const float weights = (ww + we) + (wn + ws);
    const float sum = (west.value * ww + east.value * we) + (up.value * wn + down.value * ws);
    float v = sum / weights;
    const float lo = std::min(std::min(w, e), std::min(north, south));
    const float hi = std::max(std::max(w, e), std::max(north, south));
    const float spread = kOvershootShare * (hi - lo);
    v = std::min(std::max(v, lo - spread), hi + spread);
    g[x] = gc[x >> 1] = v;
    d[x] = dc[x >> 1] = c - v;
  }
}

// Weight of a same-colour neighbour's colour difference in a site's refinement: how close it is to the site's
// own, against 1 / inverseSpread (the square of a scale set by the site's green and by the noise expected there).
inline float alike(float neighbour, float own, float inverseSpread) {
  const float t = neighbour - own;
  return 1.0f / (1.0f + (t * t) * inverseSpread);
}

void refine(const Estimate& est, int x0, int count, float* g, float* d, float* gc, float* dc, float* lc) {
  const float* green = est.green[kRefineReach];
  const float* difference = est.difference[kRefineReach];
  const float *above = est.differenceAtColour[kRefineReach - 2], *greenAbove = est.greenAtColour[kRefineReach - 2];
  const float *here = est.differenceAtColour[kRefineReach], *greenHere = est.greenAtColour[kRefineReach];
  const float *below = est.differenceAtColour[kRefineReach + 2], *greenBelow = est.greenAtColour[kRefineReach + 2];
  for (int x = x0; x < x0 + count; ++x) {
    g[x] = green[x];
    d[x] = difference[x];
    if (isGreenSite(est.greenRedRow, x)) continue;
    const int k = x >> 1;
    const float own = here[k], greenOwn = greenHere[k];
    const float level = std::fabs(greenOwn) + kLikeDifferenceFloor, scale = kLikeDifference * level;
    const float sample = greenOwn + own, sampleLevel = std::fabs(sample) + kLikeDifferenceFloor;
    const float variance = differenceVariance(est.noise, est.greenRedRow ? 0 : 2, sample, greenOwn);
    const float inverseSpread = 1.0f / (scale * scale + kNoiseSpread * variance);
    const float w = here[k - 1], e = here[k + 1], north = above[k], south = below[k];
    const float ww = alike(w, own, inverseSpread), we = alike(e, own, inverseSpread);
    const float wn = alike(north, own, inverseSpread), ws = alike(south, own, inverseSpread);
    const float refined = (own + ((w * ww + e * we) + (north * wn + south * ws))) / (1.0f + ((ww + we) + (wn + ws)));
    // Within kGreenNotchShare of the range of the green neighbours as the ratio of the site's colour predicts
    // them here.
    auto predicted = [&](float neighbourGreen, float farSample) {
      const float ratio = sampleLevel / (std::fabs(0.5f * (sample + farSample)) + kLikeDifferenceFloor);
      return neighbourGreen * std::min(ratio, kLevelRatioLimit);
    };
    const float left = predicted(green[x - 1], greenHere[k - 1] + here[k - 1]);
    const float right = predicted(green[x + 1], greenHere[k + 1] + here[k + 1]);
    const float up = predicted(est.green[kRefineReach - 1][x], greenAbove[k] + above[k]);
    const float down = predicted(est.green[kRefineReach + 1][x], greenBelow[k] + below[k]);
    const float lowest = std::min(std::min(left, right), std::min(up, down));
    const float highest = std::max(std::max(left, right), std::max(up, down));
    // What the refinement takes out of the site's own difference goes to its green, less where it is within
    // the noise: there the first estimate's green (from four green neighbours) is the quieter one.
    const float r = own - refined, r2 = r * r;
    const float kept = greenOwn + r * (r2 / (r2 + (kNoiseResidual * variance + kNoiseVarianceFloor)));
    const float v = std::min(std::max(kept, kGreenNotchShare * lowest), (1.0f / kGreenNotchShare) * highest);
    g[x] = gc[k] = v;
    d[x] = dc[k] = refined + (kept - v);
    lc[k] = 1.0f / (std::fabs(v) + kRatioFloor);
  }
}

// Adding a half before truncating rounds to nearest, 99.6 to 100. The curve's clamp to [0, 65535]
// is what keeps the result within 16 bits.
inline std::uint16_t toCode(float codes) { return static_cast<std::uint16_t>(static_cast<int>(codes + 0.5f)); }

inline void put(const Encoder& e, const CodeSink& s, int i, float r, float g, float b) {
  const float(&m)[3][3] = e.matrix;
  const TransferCurve& t = *e.curve;
  s.red[s.redStep * i] = toCode(t.encode(m[0][0] * r + m[0][1] * g + m[0][2] * b));
  s.green[s.greenStep * i] = toCode(t.encode(m[1][0] * r + m[1][1] * g + m[1][2] * b));
  s.blue[s.blueStep * i] = toCode(t.encode(m[2][0] * r + m[2][1] * g + m[2][2] * b));
}

// Weight of a neighbour's colour difference: how close its green is to the site's own, a change below `floor`
// counting as none.
inline float likeness(float green, float neighbourGreen, float floor) {
  return 1.0f / (std::fabs(green - neighbourGreen) + floor);
}

void develop(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& s) {
  const Companding& k = companding();
  const float *g0 = n.green[0], *g = n.green[1], *g2 = n.green[2];
  const float *d0 = n.difference[0], *d1 = n.difference[1], *d2 = n.difference[2];
  for (int i = 0; i < count; ++i) {
    const int x = x0 + i;
    const float gx = g[x];
    const float floor = likenessFloor(n.noise, gx);
    auto likeness = [&](float green, float neighbourGreen) {
      return ArriRaw::detail::likeness(green, neighbourGreen, floor);
    };
    const float level = std::fabs(gx) + kRatioFloor;
    // A neighbour's sample as the ratio of greens predicts it here (by at most kLevelRatioLimit: a neighbour's
    // green may itself be far too low).
    auto predicted = [&](const float* differences, const float* greens, int column) {
      const float ratio = level / (std::fabs(greens[column]) + kRatioFloor);
      return (greens[column] + differences[column]) * std::min(ratio, kLevelRatioLimit);
    };
    // The site's own sample is taken as it is, in linear light; the rest are squared back to it.
    float own, other, linearGreen;
    if (isGreenSite(n.greenRedRow, x)) {
      const float ww = likeness(gx, g[x - 1]), we = likeness(gx, g[x + 1]);
      own = gx + (d1[x - 1] * ww + d1[x + 1] * we) / (ww + we);
      const float wn = likeness(gx, g0[x]), ws = likeness(gx, g2[x]);
      other = gx + (d0[x] * wn + d2[x] * ws) / (wn + ws);
      own = std::max(own, kNotchShare * std::min(predicted(d1, g, x - 1), predicted(d1, g, x + 1)));
      other = std::max(other, kNotchShare * std::min(predicted(d0, g0, x), predicted(d2, g2, x)));
      own = k.linear(own);
      other = k.linear(other);
      linearGreen = linearSample(n, x);
    } else {
      // The site's own sample, moved towards green plus its refined difference by a share of what the
      // refinement counted as noise in it (nothing where there is no noise).
      const float sample = n.raw[kRawReach][x];
      own = k.linear(sample + kOwnNoiseShare * ((gx + d1[x]) - sample));
      const float a = likeness(gx, g0[x - 1]), b = likeness(gx, g0[x + 1]);
      const float c = likeness(gx, g2[x - 1]), dd = likeness(gx, g2[x + 1]);
      other = gx + ((d0[x - 1] * a + d0[x + 1] * b) + (d2[x - 1] * c + d2[x + 1] * dd)) / ((a + b) + (c + dd));
      const float lowest = std::min(std::min(predicted(d0, g0, x - 1), predicted(d0, g0, x + 1)),
                                    std::min(predicted(d2, g2, x - 1), predicted(d2, g2, x + 1)));
      other = k.linear(std::max(other, kNotchShare * lowest));
      linearGreen = k.linear(gx);
    }
    if (n.greenRedRow) {
      put(e, s, i, own, linearGreen, other);
    } else {
      put(e, s, i, other, linearGreen, own);
    }
  }
}

void encode(const float* r, const float* g, const float* b, int count, const Encoder& e, const CodeSink& s) {
  for (int i = 0; i < count; ++i) put(e, s, i, r[i], g[i], b[i]);
}

}  // namespace

const RowKernels& portableKernels() {
  static const RowKernels k{&unpackRow, &balance, &green, &refine, &develop, &encode};
  return k;
}

const RowKernels& rowKernels() {
#ifdef ARRIRAW_HAVE_AVX2_KERNELS
  if (useAvx2()) return avx2Kernels();
#endif
  return portableKernels();
}

}  // namespace ArriRaw::detail
