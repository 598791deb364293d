// Internal: the inner loops of a development, one sensor or output row at a time, in a portable form and an
// AVX2 form that give the same codes to within one. Rows of floats are white-balanced scene-linear light with
// padding on both sides; the filter pattern is G R / B G (even rows G R, odd rows B G).
//
// The demosaic is edge-directed in the manner of Hamilton and Adams and of the gradient-weighted methods that
// followed them: green at a red or blue site is estimated from each of its four sides, and the four estimates
// are blended with weights that fall as the square of how much that side changes, so that an edge, a
// corner or a junction of three areas is filled from the side it belongs to. A side's estimate is the site's
// own sample less the colour difference (sample minus green) on that side, read at the two nearest pixels out
// and weighted 3 : 1: at the green neighbour (against the mean of the site's colour around it) and at the next
// site of the same colour (against the mean of the greens around that). The colour difference of a picture of
// the world changes far more slowly than its colours, so two readings of it alias less than one, and both stay
// on the one side. How much a side changes is read over three rows (or columns), the site's own and the two
// beside it (their green on that side, and their other colour across the site): one row alone is easily fooled
// by fine texture and noise into a wrong direction, which shows as zipper and broken diagonals. In the site's
// own row (column) the change of the colour difference counts besides the changes of green and of the site's
// colour: a side whose colour difference stays put is one the estimate can be read from, even on a slope, and
// one whose colours change unlike each other (a thin line, a colour edge) is not, even where each changes
// little. The estimate may go beyond its four green neighbours (on saturated colour edges the site's own colour
// knows better than they do), but by no more than kOvershootShare of their own spread, so a hard edge cannot
// ring far. Red and blue then follow as
// green plus the neighbours' colour differences, which are zero on anything neutral, so neutral edges take no
// false colour; each neighbour's difference weighted by the inverse of how far its green is from the site's (the
// inverse square follows the single most alike neighbour too readily on soft edges and in fine texture, where
// the nearest green is alike by chance). Red or blue may not fall far below what the ratios of the neighbours' samples
// to their green predict: in a saturated colour the weak channel's difference is nearly the whole of green, and a green
// a little low would take that channel to zero or below, a dark notch (the display curve makes it a large error, and it
// shows).
//
// Before red and blue are made, each red or blue site's colour difference is refined: averaged with those of the
// four nearest sites of its own colour (two pixels out along its row and column), each weighted by how close it
// is to the site's own, relative to the site's green. The refined
// green may not fall far below what its green neighbours predict by the ratios of the site's colour: in a
// saturated colour green is the weak channel and its difference nearly the whole sample, so that a difference a
// little high takes green to zero (a dark notch, which the display curve makes a large error); nor far above. Where the
// picture's colour changes slowly, as it does almost everywhere, the five readings' errors (aliasing of fine detail in
// the one-sided estimates) average out; across a colour edge the neighbours' differences are far from the site's own
// and count for almost nothing, so the one-sided estimate stands there. Green at the site is then its sample less the
// refined difference.
//
// With the sensor's noise, how close two differences are is judged against the noise expected at the site's
// level as well (SensorNoise: photon and read noise, as far as the frame measurably shows them), so that in the
// shadows, where the noise is as large as the colour differences, they are averaged rather than taken from one
// neighbour; and what the refinement takes out of the site's own difference goes to its green only where it is
// larger than that noise: within it, it is mostly the site's own noise, and the first estimate's green (from four
// green neighbours) is the quieter one. A red or blue site's own sample gives up half of that noise too (with no
// noise it is developed as it is).
//
// All of it works on companded light, not linear (Companding.h): under the square root, the pixel squared back to
// linear light before the colour matrix.
#pragma once

#include <cmath>
#include <cstdint>

#include "Companding.h"
#include "TransferCurve.h"

namespace ArriRaw::detail {

// The colour conversion and transfer function that turn developed linear RGB into output codes.
struct Encoder {
  float matrix[3][3];
  const TransferCurve* curve;
};

// Where a row of codes goes: a first sample and a step in samples per channel (the host's interleaved pixels
// have step 4 and the samples side by side).
struct CodeSink {
  unsigned short* red;
  unsigned short* green;
  unsigned short* blue;
  long redStep, greenStep, blueStep;
  // B, g, r next to each other in four-sample pixels: the fourth sample must be left as it is.
  bool interleavedBgr() const {
    return redStep == 4 && greenStep == 4 && blueStep == 4 && green == blue + 1 && red == blue + 2;
  }
};

// Rows around the one being developed: raw[k] is sensor row y - 3 + k, companded; green and difference rows
// (green, and the sample minus green at red and blue sites) for y - 1, y, y + 1, companded too; row y's samples
// in linear light in linearEven and linearOdd.
inline constexpr int kRawReach = 3;                     // rows and columns the green estimate reads on each side
inline constexpr float kGradientFloor = 1.0f / 512.0f;  // below this, changes count as flat (companded)
inline constexpr float kAcrossWeight = 0.5f;            // share of the rows (columns) beside a site in a side's change
inline constexpr float kOtherWeight = 0.45f;            // share of the other colour's change there, across the site
inline constexpr float kDifferenceChangeWeight = 1.0f;  // share of the colour difference's change along the side
inline constexpr float kSecondShare = 0.25f;  // share of the colour difference two pixels out in a side's estimate
// A side's weight also falls with this share of the opposite side's change, counted to at most kOppositeLimit
// times its own: on a soft slope beside a flat area the flat side alone would take the estimate to its level.
inline constexpr float kOppositeShare = 0.3f;
inline constexpr float kOppositeLimit = 2.0f;
// The most a green estimate goes beyond its four green neighbours, as a share of their spread.
inline constexpr float kOvershootShare = 0.6f;
// A colour difference within this share of green (plus kLikeDifferenceFloor) of the site's own counts half as
// much as the site's own in its refinement; one further away, less and less.
inline constexpr float kLikeDifference = 0.03f;
inline constexpr float kLikeDifferenceFloor = 0.01f;
inline constexpr float kLevelRatioLimit = 1.5f;  // most a neighbour's sample is scaled by to the site's level
// The refined green comes to no less than this share of the lowest of its four green neighbours, each scaled by
// the ratio of the site's sample to that colour's mean on the neighbour (both plus kLikeDifferenceFloor, the
// ratio at most kLevelRatioLimit), and to no more than the highest over this share.
inline constexpr float kGreenNotchShare = 0.95f;
// Red or blue made from colour differences comes to no less than this share of the lowest of its neighbours'
// samples, each scaled by the ratio of the site's green to the neighbour's (both plus kRatioFloor; the ratio at
// most kLevelRatioLimit).
inline constexpr float kNotchShare = 0.9f;
// What the red and blue step adds to a green for its level in the floor above.
inline constexpr float kRatioFloor = 0.003f;
// What the red and blue step adds to a difference of greens before it divides a neighbour's weight by it.
inline constexpr float kLikenessFloor = 1.0f / 32768.0f;

// The sensor's noise as the demosaic sees it: the variance of a companded value c of each filter colour is
// shot + read / (c * c + kNoiseToe) (all zero: no noise).
struct SensorNoise {
  float shot[3] = {0, 0, 0};
  float read[3] = {0, 0, 0};
};
inline constexpr float kNoiseToe = kCompandingToe;
// The noise's variance (as differenceVariance()) that counts in the square of a refinement's likeness scale,
// and the share of it below which what the refinement takes out of a site's difference counts as noise.
inline constexpr float kNoiseSpread = 2.0f;
inline constexpr float kNoiseResidual = 0.5f;
inline constexpr float kNoiseVarianceFloor = 1e-20f;  // keeps 0 / 0 out of the noise-free case
// The share of that noise a red or blue site's own sample gives up in its development.
inline constexpr float kOwnNoiseShare = 0.5f;

// The noise's variance at a companded value c of filter colour `colour`.
inline float sampleVariance(const SensorNoise& n, int colour, float c) {
  return n.shot[colour] + n.read[colour] / (c * c + kNoiseToe);
}

// The red and blue step's floor of a change of green: kLikenessFloor and the noise's standard deviation at the
// site's green (companded); a smaller change between two greens says nothing of which is more alike.
inline float likenessFloor(const SensorNoise& n, float green) {
  return kLikenessFloor + std::sqrt(sampleVariance(n, 1, green));
}

// The variance of a site's colour difference (sample less green) by the noise: the sample's, of filter colour
// `colour`, and its green's.
inline float differenceVariance(const SensorNoise& n, int colour, float sample, float green) {
  return (n.shot[colour] + n.shot[1]) +
         (n.read[colour] / (sample * sample + kNoiseToe) + n.read[1] / (green * green + kNoiseToe));
}

struct Neighbourhood {
  const float* raw[2 * kRawReach + 1];
  // The same rows split by column: evenColumns[k][i] is raw[k][2 i], oddColumns[k][i] is raw[k][2 i + 1].
  const float* evenColumns[2 * kRawReach + 1];
  const float* oddColumns[2 * kRawReach + 1];
  const float* green[3];
  const float* difference[3];
  // Green and difference of the red and blue sites alone for the same rows: entry k is the colour site of
  // columns 2k and 2k + 1.
  const float* greenAtColour[3];
  const float* differenceAtColour[3];
  // 1 / (|green| + kRatioFloor) at the same sites.
  const float* inverseLevelAtColour[3];
  // Row y's samples in linear light, split by column as evenColumns and oddColumns.
  const float* linearEven;
  const float* linearOdd;
  SensorNoise noise;
  bool greenRedRow;
};

// The first estimate's green and colour differences around the row being refined: entry k is row y - 2 + k;
// greenAtColour and differenceAtColour hold the red and blue sites alone, as in Neighbourhood.
inline constexpr int kRefineReach = 2;
struct Estimate {
  const float* green[2 * kRefineReach + 1];
  const float* difference[2 * kRefineReach + 1];
  const float* greenAtColour[2 * kRefineReach + 1];
  const float* differenceAtColour[2 * kRefineReach + 1];
  // Sensor rows y - 1, y and y + 1 companded and split by column, as Neighbourhood's evenColumns and
  // oddColumns: the green sites' samples, which `green` holds at those sites as they are.
  const float* evenColumns[3];
  const float* oddColumns[3];
  SensorNoise noise;
  bool greenRedRow;
};

struct RowKernels {
  // Unpacks sensor row `row` of a width-wide image from the packed stream (as unpackRow).
  void (*unpack)(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
                 std::uint16_t* out);
  // Sensor codes of a row (even width) to scene-linear light, (code - black) × the column's gain, companded into
  // out[0, width) and, split by column, into even[0, width / 2) and odd[0, width / 2); and as it is, split by
  // column, into linearEven and linearOdd.
  void (*balance)(const std::uint16_t* codes, int width, float black, float evenGain, float oddGain, float* out,
                  float* even, float* odd, float* linearEven, float* linearOdd);
  // Green and difference of sensor row y (n.raw[kRawReach]) over columns [x0, x0 + n), and the same at the
  // colour sites alone (entry k for columns 2k, 2k + 1); reads raw rows only.
  void (*green)(const Neighbourhood& n, int x0, int count, float* green, float* difference, float* greenAtColour,
                float* differenceAtColour);
  // The refined green and difference of row y over [x0, x0 + count), from the first estimate around it.
  void (*refine)(const Estimate& e, int x0, int count, float* green, float* difference, float* greenAtColour,
                 float* differenceAtColour, float* inverseLevelAtColour);
  // Red, green and blue of row y over [x0, x0 + count), encoded into sink (pixel 0 at x0).
  void (*develop)(const Neighbourhood& n, int x0, int count, const Encoder& e, const CodeSink& sink);
  // Encodes count pixels of linear RGB rows into sink (no companding).
  void (*encode)(const float* r, const float* g, const float* b, int count, const Encoder& e, const CodeSink& sink);
};

// The kernels for this CPU (useAvx2()).
const RowKernels& rowKernels();

const RowKernels& portableKernels();
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ARRIRAW_HAVE_AVX2_KERNELS 1
const RowKernels& avx2Kernels();
#endif

}  // namespace ArriRaw::detail
