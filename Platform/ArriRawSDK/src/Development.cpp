#include "Development.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ArriRawSDK/ColorScience.h"
#include "SensorPacking.h"
#include "ThreadPool.h"

namespace ArriRaw::detail {
namespace {

// Columns of padding on each side of a float row: the demosaic reads seven beyond the output and the vector
// kernels never more than nine.
constexpr int kPad = 16;

inline std::size_t roundUp(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Mirror index into [0, n) keeping the filter parity (reflect about the edge pixel).
inline int reflect(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

// Rows of the full-size pipeline that each slot keeps: sensor rows y … y + 6, the first estimate's green and
// difference rows y - 1 … y + 3, the refined ones y - 1 … y + 1.
constexpr int kRawRows = 2 * kRawReach + 1;
constexpr int kEstimateRows = 2 * kRefineReach + 1;
constexpr int kGreenRows = 3;

// The sensor rows and green sites per row (about) that measure a frame's noise, spread evenly over the frame.
constexpr int kNoiseRows = 64;
constexpr int kNoiseSitesPerRow = 256;
// |z| in bins of 1/128 up to 4, z = (green - the mean of its four diagonal greens) / the noise expected there.
constexpr int kNoiseBins = 512;
constexpr float kNoiseBinsPerUnit = 128.0f;
// Sample rows a chunk of the measurement takes: its histogram is added to the frame's once per chunk.
constexpr int kNoiseRowsPerChunk = 4;

struct NoiseHistogram {
  std::uint32_t bins[kNoiseBins] = {};
  std::uint32_t total = 0;
  bool unmeasurable = false;  // the noise expected at some level was not a positive number
};

}  // namespace

std::size_t Development::scratchBytes() const {
  const std::size_t w = static_cast<std::size_t>(sensorWidth);
  if (halfSize) {
    // two rows of codes, three rows of half-width floats
    return roundUp(2 * w) * sizeof(std::uint16_t) + 3 * roundUp(w / 2) * sizeof(float);
  }
  // sensor rows, the same split by column companded and in linear light, green and difference rows (first
  // estimate and refined), the same at the colour sites alone with their inverse levels, one row of codes
  return (3 * kRawRows + 3 * kEstimateRows + 4 * kGreenRows) * roundUp(w + 2 * kPad) * sizeof(float) +
         roundUp(w) * sizeof(std::uint16_t);
}

SensorNoise sensorNoise(const std::array<double, 3>& gains) {
  SensorNoise n;
  for (int c = 0; c < 3; ++c) {
    // A balanced sample L of this colour is gains[c] x the sensor's signal: its variance is gains[c] L / E +
    // (gains[c] r / E)^2 for E electrons at white and read noise r, and under the square root (the demosaic's
    // domain) that over 4 L.
    const double e = kSensorElectronsAtWhite, r = kSensorReadNoiseElectrons * gains[c] / e;
    n.shot[c] = static_cast<float>(gains[c] / (4.0 * e));
    n.read[c] = static_cast<float>(r * r / 4.0);
  }
  return n;
}

float Development::measuredNoiseShare(void* scratch, std::size_t slotBytes, int slots) const {
  const int w = sensorWidth, h = sensorHeight;
  if (w < 8 || h < 8) return 1.0f;
  // The high-pass's variance is 1 + 4 / 16 times a sample's.
  constexpr float kHighPassVariance = 1.25f;
  const Companding& k = companding();
  const float g = gain[1];
  auto level = [&](std::uint16_t code) { return k.companded((static_cast<float>(code) - black) * g); };
  const int rowStep = std::max(1, (h - 2) / kNoiseRows);
  const int columnStep = 2 * std::max(1, w / (2 * kNoiseSitesPerRow));  // even: green sites stay green sites
  const int sampleRows = (h - 3) / rowStep + 1;                         // y = 1, 1 + rowStep, ... below h - 1
  // Each chunk counts its rows on its own and adds them to the frame's under the lock: the sums, and so the
  // share, do not depend on which thread counted what.
  NoiseHistogram frame;
  std::mutex frameMutex;
  auto count = [&](int chunk, int slot) {
    auto* codes = reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(scratch) +
                                                   static_cast<std::size_t>(slot) * slotBytes);
    NoiseHistogram part;
    const int end = std::min(sampleRows, (chunk + 1) * kNoiseRowsPerChunk);
    for (int sample = chunk * kNoiseRowsPerChunk; sample < end && !part.unmeasurable; ++sample) {
      const int y = 1 + sample * rowStep;
      for (int r = 0; r < 3; ++r) {
        rowKernels().unpack(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(y - 1 + r),
                            codes + static_cast<std::size_t>(r) * static_cast<std::size_t>(w));
      }
      const std::uint16_t *above = codes, *row = codes + w, *below = codes + 2 * w;
      // GRBG: green at even columns of even rows, odd columns of odd rows.
      for (int x = 2 + (y & 1); x + 2 < w; x += columnStep) {
        const float c = level(row[x]);
        const float mean =
            0.25f * ((level(above[x - 1]) + level(above[x + 1])) + (level(below[x - 1]) + level(below[x + 1])));
        const float variance = kHighPassVariance * sampleVariance(noise, 1, c);
        if (!(variance > 0.0f)) {
          part.unmeasurable = true;
          break;
        }
        const float z = std::fabs(c - mean) / std::sqrt(variance);
        ++part.bins[std::min(kNoiseBins - 1, static_cast<int>(z * kNoiseBinsPerUnit))];
        ++part.total;
      }
    }
    std::lock_guard lock(frameMutex);
    for (int b = 0; b < kNoiseBins; ++b) frame.bins[b] += part.bins[b];
    frame.total += part.total;
    frame.unmeasurable = frame.unmeasurable || part.unmeasurable;
  };
  const int chunks = (sampleRows + kNoiseRowsPerChunk - 1) / kNoiseRowsPerChunk;
  ThreadPool::shared().run(chunks, std::max(1, slots), count);
  if (frame.unmeasurable || frame.total == 0) return 1.0f;
  // Texture and edges only add to the high-pass: its lower part is the noise's, and the fifth of |z| of a
  // Gaussian noise lies below 0.2533.
  std::uint32_t seen = 0;
  int b = 0;
  while (b < kNoiseBins - 1 && 5 * (seen + frame.bins[b]) < frame.total) seen += frame.bins[b++];
  const float fifth = (static_cast<float>(b) + 0.5f) / kNoiseBinsPerUnit;
  return std::min(1.0f, fifth / 0.2533f);
}

void Development::developRows(int rowBegin, int rowEnd, void* scratch) const {
  if (halfSize) {
    developHalfRows(rowBegin, rowEnd, scratch);
  } else {
    developFullRows(rowBegin, rowEnd, scratch);
  }
}

void Development::loadSensorRow(int row, std::uint16_t* codes, float* out, float* even, float* odd, float* linearEven,
                                float* linearOdd) const {
  const int w = sensorWidth;
  const RowKernels& kernels = rowKernels();
  kernels.unpack(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(row), codes);
  // GRBG: even rows G R, odd rows B G.
  const float evenGain = (row & 1) == 0 ? gain[1] : gain[2];
  const float oddGain = (row & 1) == 0 ? gain[0] : gain[1];
  kernels.balance(codes, w, black, evenGain, oddGain, out, even, odd, linearEven, linearOdd);
  for (int p = 1; p <= kPad; ++p) {
    out[-p] = out[reflect(-p, w)];
    out[w - 1 + p] = out[reflect(w - 1 + p, w)];
  }
  for (int i = 1; i <= kPad / 2; ++i) {
    even[-i] = out[-2 * i];
    odd[-i] = out[-2 * i + 1];
    even[w / 2 - 1 + i] = out[w - 2 + 2 * i];
    odd[w / 2 - 1 + i] = out[w - 1 + 2 * i];
    // Mirroring keeps a column's parity: even columns come from even ones.
    linearEven[-i] = linearEven[reflect(-2 * i, w) / 2];
    linearEven[w / 2 - 1 + i] = linearEven[reflect(w - 2 + 2 * i, w) / 2];
    linearOdd[-i] = linearOdd[reflect(1 - 2 * i, w) / 2];
    linearOdd[w / 2 - 1 + i] = linearOdd[reflect(w - 1 + 2 * i, w) / 2];
  }
}

Encoder Development::encoder() const {
  Encoder e{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) e.matrix[i][j] = matrix[i][j];
  }
  e.curve = curve;
  return e;
}

CodeSink Development::sink(int outRow) const {
  return {red.row(outRow), green.row(outRow), blue.row(outRow), red.pixelStep(), green.pixelStep(), blue.pixelStep()};
}

void Development::developFullRows(int rowBegin, int rowEnd, void* scratch) const {
  const int w = sensorWidth, h = sensorHeight;
  const std::size_t stride = roundUp(static_cast<std::size_t>(w) + 2 * kPad);
  float* rawRing = static_cast<float*>(scratch);
  float* columnRing = rawRing + kRawRows * stride;  // each row: even columns, then odd columns
  float* estimateGreenRing = columnRing + kRawRows * stride;
  float* estimateDifferenceRing = estimateGreenRing + kEstimateRows * stride;
  float* estimateColourSiteRing = estimateDifferenceRing + kEstimateRows * stride;  // each row: green, difference
  float* greenRing = estimateColourSiteRing + kEstimateRows * stride;
  float* differenceRing = greenRing + kGreenRows * stride;
  float* colourSiteRing = differenceRing + kGreenRows * stride;  // each row: green, then difference
  float* levelRing = colourSiteRing + kGreenRows * stride;       // each row: inverse levels at the colour sites
  float* linearRing = levelRing + kGreenRows * stride;           // each row: even columns, then odd columns
  auto* codes = reinterpret_cast<std::uint16_t*>(linearRing + kRawRows * stride);
  // Ring slots of sensor row y (mirrored rows are loaded into their own slot, not shared).
  auto ring = [&](float* base, int count, int y) {
    return base + static_cast<std::size_t>(((y % count) + count) % count) * stride + kPad;
  };
  auto raw = [&](int y) { return ring(rawRing, kRawRows, y); };
  auto evenColumns = [&](int y) { return ring(columnRing, kRawRows, y) - kPad / 2; };
  auto oddColumns = [&](int y) { return evenColumns(y) + stride / 2; };
  auto estimateGreen = [&](int y) { return ring(estimateGreenRing, kEstimateRows, y); };
  auto estimateDifference = [&](int y) { return ring(estimateDifferenceRing, kEstimateRows, y); };
  auto estimateGreenAtColour = [&](int y) { return ring(estimateColourSiteRing, kEstimateRows, y) - kPad / 2; };
  auto estimateDifferenceAtColour = [&](int y) { return estimateGreenAtColour(y) + stride / 2; };
  auto linearEven = [&](int y) { return ring(linearRing, kRawRows, y) - kPad / 2; };
  auto linearOdd = [&](int y) { return linearEven(y) + stride / 2; };
  auto greenAtColour = [&](int y) { return ring(colourSiteRing, kGreenRows, y) - kPad / 2; };
  auto inverseLevelAtColour = [&](int y) { return ring(levelRing, kGreenRows, y) - kPad / 2; };
  auto differenceAtColour = [&](int y) { return greenAtColour(y) + stride / 2; };
  const RowKernels& kernels = rowKernels();
  const Encoder enc = encoder();
  const int x0 = offsetX;
  // Raw rows around y (only row y itself is read by the development; the others by the first estimate).
  auto rawAround = [&](Neighbourhood& n, int y) {
    for (int k = 0; k < kRawRows; ++k) {
      n.raw[k] = raw(y - kRawReach + k);
      n.evenColumns[k] = evenColumns(y - kRawReach + k);
      n.oddColumns[k] = oddColumns(y - kRawReach + k);
    }
    n.linearEven = linearEven(y);
    n.linearOdd = linearOdd(y);
    n.noise = noise;
    n.greenRedRow = (y & 1) == 0;
  };
  auto load = [&](int y) {
    loadSensorRow(reflect(y, h), codes, raw(y), evenColumns(y), oddColumns(y), linearEven(y), linearOdd(y));
  };
  // The refined green is needed one column beyond the output on each side, and the first estimate kRefineReach
  // columns beyond that (and one more: the vector kernels refine whole pairs of columns).
  constexpr int kEstimateBeyond = 1 + kRefineReach + 1;
  auto estimateRow = [&](int y) {
    Neighbourhood n{};
    rawAround(n, y);
    kernels.green(n, x0 - kEstimateBeyond, outWidth + 2 * kEstimateBeyond, estimateGreen(y), estimateDifference(y),
                  estimateGreenAtColour(y), estimateDifferenceAtColour(y));
  };
  auto refineRow = [&](int y) {
    Estimate e{};
    for (int k = 0; k < kEstimateRows; ++k) {
      e.green[k] = estimateGreen(y - kRefineReach + k);
      e.difference[k] = estimateDifference(y - kRefineReach + k);
      e.greenAtColour[k] = estimateGreenAtColour(y - kRefineReach + k);
      e.differenceAtColour[k] = estimateDifferenceAtColour(y - kRefineReach + k);
    }
    for (int k = 0; k < 3; ++k) {
      e.evenColumns[k] = evenColumns(y - 1 + k);
      e.oddColumns[k] = oddColumns(y - 1 + k);
    }
    e.noise = noise;
    e.greenRedRow = (y & 1) == 0;
    kernels.refine(e, x0 - 1, outWidth + 2, ring(greenRing, kGreenRows, y), ring(differenceRing, kGreenRows, y),
                   greenAtColour(y), differenceAtColour(y), inverseLevelAtColour(y));
  };
  auto developRow = [&](int y, int outRow) {
    Neighbourhood n{};
    rawAround(n, y);
    for (int k = 0; k < kGreenRows; ++k) {
      n.green[k] = ring(greenRing, kGreenRows, y - 1 + k);
      n.difference[k] = ring(differenceRing, kGreenRows, y - 1 + k);
      n.greenAtColour[k] = greenAtColour(y - 1 + k);
      n.differenceAtColour[k] = differenceAtColour(y - 1 + k);
      n.inverseLevelAtColour[k] = inverseLevelAtColour(y - 1 + k);
    }
    kernels.develop(n, x0, outWidth, enc, sink(outRow));
  };

  // Each step loads one sensor row, estimates the row kRawReach above it, refines the row kRefineReach above
  // that and develops the row above that one: every row is read from its ring before its slot is taken.
  const int first = rowBegin + offsetY, last = rowEnd - 1 + offsetY;
  const int lead = 1 + kRefineReach + kRawReach;  // sensor rows loaded beyond the developed one
  const int firstEstimate = first - 1 - kRefineReach;
  for (int y = firstEstimate - kRawReach; y < firstEstimate + kRawReach; ++y) load(y);
  for (int y = firstEstimate + kRawReach; y <= last + lead; ++y) {
    load(y);
    estimateRow(y - kRawReach);
    const int refined = y - kRawReach - kRefineReach;
    if (refined >= first - 1) refineRow(refined);
    const int developed = refined - 1;
    if (developed >= first) developRow(developed, developed - offsetY);
  }
}

void Development::developHalfRows(int rowBegin, int rowEnd, void* scratch) const {
  const int w = sensorWidth;
  auto* codes = static_cast<std::uint16_t*>(scratch);
  std::uint16_t* even = codes;
  std::uint16_t* odd = codes + w;
  float* outR = reinterpret_cast<float*>(codes + roundUp(2 * static_cast<std::size_t>(w)));
  float* outG = outR + roundUp(static_cast<std::size_t>(w) / 2);
  float* outB = outG + roundUp(static_cast<std::size_t>(w) / 2);
  const float gr = gain[0], gg = gain[1] * 0.5f, gb = gain[2], bl = black;
  const RowKernels& kernels = rowKernels();
  const Encoder enc = encoder();
  for (int outRow = rowBegin; outRow < rowEnd; ++outRow) {
    const int quadRow = outRow + offsetY;
    kernels.unpack(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(2 * quadRow), even);
    kernels.unpack(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(2 * quadRow + 1), odd);
    const std::uint16_t* e = even + 2 * offsetX;
    const std::uint16_t* o = odd + 2 * offsetX;
    for (int x = 0; x < outWidth; ++x) {
      outR[x] = (static_cast<float>(e[2 * x + 1]) - bl) * gr;
      outG[x] = (static_cast<float>(e[2 * x]) + static_cast<float>(o[2 * x + 1]) - 2.0f * bl) * gg;
      outB[x] = (static_cast<float>(o[2 * x]) - bl) * gb;
    }
    kernels.encode(outR, outG, outB, outWidth, enc, sink(outRow));
  }
}

}  // namespace ArriRaw::detail
