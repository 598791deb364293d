/*
 * Resizing runs as two one-dimensional passes over interleaved four-sample pixels. MakeTaps works
 * out, once per axis, which inputs each output position reads and with what weights. ResizePicture
 * then filters down the columns into a float buffer and along the rows into the output. Rounding
 * and clamping wait until the second pass, so overshoot from the first is not cut off early. A
 * band writes only its own rows, and the second pass needs the first one finished.
 */
#include "PictureResize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "PictureBands.h"

namespace osprane {
namespace {

constexpr double kLobes = 3.0;
constexpr double kPi = 3.14159265358979323846;

// The limit at zero is given outright, since the quotient would be 0/0 and its NaN would spread to
// the whole sum.
double Sinc(double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); }
double Lanczos(double x) { return std::fabs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0; }

// The taps of every output position along one axis: `first` input index and `count` weights from `start` in
// `weights`, which sum to 1. Edges repeat the outermost input.
struct Taps {
  std::vector<std::int32_t> first, count, start;
  std::vector<float> weights;
};

// For example, 4 inputs to 2 outputs give scale 2 and support 6. Output 0 is centred on 0.5 and
// spans inputs -5 to 6, which fold into 4 stored weights for inputs 0 to 3.
Taps MakeTaps(std::int32_t in, std::int32_t out) {
  Taps taps;
  const double scale = static_cast<double>(in) / out;
  // Shrinking widens the filter by the scale, so it stays a low-pass for the output's sampling.
  const double stretch = std::max(1.0, scale);
  const double support = kLobes * stretch;
  for (std::int32_t o = 0; o < out; ++o) {
    // Pixel centres lie at half positions, so both pictures share their outer edges rather than
    // their first samples.
    const double centre = (o + 0.5) * scale - 0.5;
    // The +1 here and the -1 below leave out inputs exactly at the support's end, where the weight
    // is zero.
    const auto lo = static_cast<std::int32_t>(std::floor(centre - support)) + 1;
    const auto hi = static_cast<std::int32_t>(std::ceil(centre + support)) - 1;
    const auto from = std::max<std::int32_t>(0, lo), to = std::min<std::int32_t>(in - 1, hi);
    std::vector<double> w(static_cast<std::size_t>(to - from + 1), 0.0);
    double sum = 0.0;
    // The loop covers the unclamped range, so weights falling outside the picture are added to the
    // edge pixel's.
    for (std::int32_t i = lo; i <= hi; ++i) {
      const double weight = Lanczos((i - centre) / stretch);
      w[static_cast<std::size_t>(std::clamp(i, from, to) - from)] += weight;
      sum += weight;
    }
    taps.first.push_back(from);
    taps.count.push_back(to - from + 1);
    taps.start.push_back(static_cast<std::int32_t>(taps.weights.size()));
    // Dividing by the sum keeps flat areas at their level, as the sampled weights need not add up
    // to 1 themselves.
    for (double weight : w) taps.weights.push_back(static_cast<float>(weight / sum));
  }
  return taps;
}

inline std::uint16_t ToSample(float value) {
  // Lanczos rings past the ends of the range; NaN cannot arise from finite samples.
  const float clamped = std::clamp(value, 0.0f, static_cast<float>(kHostSampleOne));
  // The cast truncates, so the added half rounds to nearest: 99.6 becomes 100.
  return static_cast<std::uint16_t>(clamped + 0.5f);
}

}  // namespace

std::optional<PictureSize> ParsePictureSize(const std::string& text) {
  int width = 0, height = 0, used = 0;
  // %n stores how many characters were consumed without counting as a conversion. "1920x1080p"
  // stops at 9 of 10 characters and is refused.
  if (std::sscanf(text.c_str(), "%dx%d%n", &width, &height, &used) != 2 ||
      static_cast<std::size_t>(used) != text.size() || width < 2 || height < 2 || width > 16384 || height > 16384 ||
      text[0] == '+' || text[0] == ' ') {
    return std::nullopt;
  }
  return PictureSize{width, height};
}

// The tighter side decides, and a small picture is enlarged. 4096x2160 in 1920x1080 takes scale
// 0.46875 and gives 1920x1013, from 1012.5 rounded up.
PictureSize FitInside(PictureSize picture, PictureSize box) {
  const double scale =
      std::min(static_cast<double>(box.width) / picture.width, static_cast<double>(box.height) / picture.height);
  return {std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(picture.width * scale)), 1, box.width),
          std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lround(picture.height * scale)), 1, box.height)};
}

void ResizePicture(const HostPixels& in, PictureSize size, HostPicture& out) {
  out.Resize(size.width, size.height);
  const Taps across = MakeTaps(in.width, size.width);
  const Taps down = MakeTaps(in.height, size.height);
  // Down first, into floats of the input's width and the output's height (four a pixel, alpha beside the
  // colours, so each tap is one short vector); then across.
  const std::size_t inRow = static_cast<std::size_t>(in.width) * 4;
  // Kept per thread, so repeated calls reuse the allocation.
  thread_local std::vector<float> middle;
  middle.resize(inRow * static_cast<std::size_t>(size.height));
  // The lambdas must go through this pointer: a thread_local is not captured, so naming `middle`
  // on another thread would reach that thread's own vector.
  float* const middleData = middle.data();
  InPictureBands(size.height, inRow * static_cast<std::size_t>(size.height) * 4, [&](std::int32_t y0, std::int32_t y1) {
    for (std::int32_t y = y0; y < y1; ++y) {
      float* sum = middleData + static_cast<std::size_t>(y) * inRow;
      // The buffer may still hold an earlier picture, and the taps below accumulate into it.
      std::fill(sum, sum + inRow, 0.0f);
      const float* w = down.weights.data() + down.start[y];
      for (std::int32_t k = 0; k < down.count[y]; ++k) {
        const std::uint16_t* row = in.Row(down.first[y] + k);
        const float weight = w[k];
        for (std::size_t i = 0; i < inRow; ++i) sum[i] += weight * static_cast<float>(row[i]);
      }
    }
  });
  InPictureBands(size.height, static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 8,
                 [&](std::int32_t y0, std::int32_t y1) {
                   for (std::int32_t y = y0; y < y1; ++y) {
                     const float* row = middleData + static_cast<std::size_t>(y) * inRow;
                     std::uint16_t* o = out.Row(y);
                     for (std::int32_t x = 0; x < size.width; ++x, o += 4) {
                       const float* w = across.weights.data() + across.start[x];
                       // `first` counts pixels, while the row is indexed in floats, four to a
                       // pixel.
                       const float* p = row + 4 * across.first[x];
                       float sum[4] = {0, 0, 0, 0};
                       for (std::int32_t k = 0; k < across.count[x]; ++k, p += 4) {
                         for (int c = 0; c < 4; ++c) sum[c] += w[k] * p[c];
                       }
                       o[0] = ToSample(sum[0]);
                       o[1] = ToSample(sum[1]);
                       o[2] = ToSample(sum[2]);
                       // Alpha is written opaque whatever the input held; the filtered fourth sum
                       // is dropped.
                       o[3] = static_cast<std::uint16_t>(kHostSampleOne);
                     }
                   }
                 });
}

// Only the picture's own rows are copied, so the border's black has to come from Reset.
void Letterbox(const HostPicture& in, PictureSize size, HostPicture& out) {
  out.Reset(size.width, size.height);
  // An odd remainder goes to the right or bottom: 1013 rows in 1080 leave 33 above and 34 below.
  const std::int32_t left = (size.width - in.width) / 2, top = (size.height - in.height) / 2;
  for (std::int32_t y = 0; y < in.height; ++y) {
    std::memcpy(out.Row(top + y) + 4 * left, in.Row(y), static_cast<std::size_t>(in.width) * 8);
  }
}

}  // namespace osprane
