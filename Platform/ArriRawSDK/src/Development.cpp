#include "Development.h"

#include "SensorPacking.h"

namespace ArriRaw::detail {
namespace {

constexpr int kPad = 2;  // the demosaic reads two pixels beyond each side

inline std::size_t roundUp(std::size_t n) { return (n + 15) & ~std::size_t{15}; }

// Mirror index into [0, n) keeping the filter parity (reflect about the edge pixel).
inline int reflect(int i, int n) {
  if (n == 1) return 0;
  while (i < 0 || i >= n) i = i < 0 ? -i : 2 * (n - 1) - i;
  return i;
}

}  // namespace

std::size_t Development::scratchBytes() const {
  const std::size_t w = static_cast<std::size_t>(sensorWidth);
  if (halfSize) {
    // two rows of codes, three rows of half-width floats
    return roundUp(2 * w) * sizeof(std::uint16_t) + 3 * roundUp(w / 2) * sizeof(float) +
           3 * roundUp(w / 2) * sizeof(std::uint16_t);
  }
  // five padded float rows, one row of codes, three full-width float rows
  return 5 * roundUp(w + 2 * kPad) * sizeof(float) + roundUp(w) * sizeof(std::uint16_t) +
         3 * roundUp(w) * sizeof(float) + 3 * roundUp(w) * sizeof(std::uint16_t);
}

void Development::developRows(int rowBegin, int rowEnd, void* scratch) const {
  if (halfSize) {
    developHalfRows(rowBegin, rowEnd, scratch);
  } else {
    developFullRows(rowBegin, rowEnd, scratch);
  }
}

void Development::loadSensorRow(int row, std::uint16_t* codes, float* out) const {
  const int w = sensorWidth;
  unpackRow(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(row), codes);
  // GRBG: even rows G R, odd rows B G.
  const float even = (row & 1) == 0 ? gain[1] : gain[2];
  const float odd = (row & 1) == 0 ? gain[0] : gain[1];
  const float b = black;
  for (int x = 0; x < w; x += 2) {
    out[x] = (static_cast<float>(codes[x]) - b) * even;
    out[x + 1] = (static_cast<float>(codes[x + 1]) - b) * odd;
  }
  for (int p = 1; p <= kPad; ++p) {
    out[-p] = out[reflect(-p, w)];
    out[w - 1 + p] = out[reflect(w - 1 + p, w)];
  }
}

void Development::encodeRow(int outRow, float* r, float* g, float* b, std::uint16_t* codes) const {
  const int n = outWidth;
  const float m00 = matrix[0][0], m01 = matrix[0][1], m02 = matrix[0][2];
  const float m10 = matrix[1][0], m11 = matrix[1][1], m12 = matrix[1][2];
  const float m20 = matrix[2][0], m21 = matrix[2][1], m22 = matrix[2][2];
  const bool identity = m00 == 1.0f && m11 == 1.0f && m22 == 1.0f && m01 == 0.0f && m02 == 0.0f && m10 == 0.0f &&
                        m12 == 0.0f && m20 == 0.0f && m21 == 0.0f;
  for (int x = 0; x < n && !identity; ++x) {
    const float R = r[x], G = g[x], B = b[x];
    r[x] = m00 * R + m01 * G + m02 * B;
    g[x] = m10 * R + m11 * G + m12 * B;
    b[x] = m20 * R + m21 * G + m22 * B;
  }
  std::uint16_t* cr = codes;
  std::uint16_t* cg = codes + roundUp(static_cast<std::size_t>(n));
  std::uint16_t* cb = cg + roundUp(static_cast<std::size_t>(n));
  lut->apply(r, cr, n);
  lut->apply(g, cg, n);
  lut->apply(b, cb, n);
  unsigned short* b0 = blue.row(outRow);
  if (blue.pixelStep() == 4 && green.pixelStep() == 4 && red.pixelStep() == 4 && green.row(outRow) == b0 + 1 &&
      red.row(outRow) == b0 + 2) {
    // B, g, r in one four-sample pixel (the host's layout): one pass, three neighbouring stores per pixel.
    for (int x = 0; x < n; ++x) {
      b0[4 * x] = cb[x];
      b0[4 * x + 1] = cg[x];
      b0[4 * x + 2] = cr[x];
    }
    return;
  }
  store(red, outRow, cr);
  store(green, outRow, cg);
  store(blue, outRow, cb);
}

void Development::store(const ChannelDataTpl<unsigned short>& view, int outRow, const std::uint16_t* codes) const {
  unsigned short* out = view.row(outRow);
  const int n = outWidth;
  const std::ptrdiff_t step = view.pixelStep();
  if (step == 4) {  // interleaved four-sample pixels, the host's layout
    for (int x = 0; x < n; ++x) out[4 * x] = codes[x];
  } else {
    for (int x = 0; x < n; ++x) out[x * step] = codes[x];
  }
}

namespace {

// One row of the demosaic over columns [x0, x1) (x0 even). Every kernel is computed at every pixel and the
// filter colour picks the results, which keeps the loop free of branches and lets it vectorise; the picks are
// exact, so the result does not depend on how the loop is compiled.
template <bool kGreenRedRow>
[[gnu::always_inline]] inline void demosaicRowBody(const float* r0, const float* r1, const float* r2, const float* r3,
                                                   const float* r4, int x0, int x1, float* outR, float* outG,
                                                   float* outB) {
  for (int c = x0; c < x1; ++c) {
    const float C = r2[c];
    const float N = r1[c], S = r3[c], E = r2[c + 1], W = r2[c - 1];
    const float NN = r0[c], SS = r4[c], EE = r2[c + 2], WW = r2[c - 2];
    const float diagonal = r1[c - 1] + r1[c + 1] + r3[c - 1] + r3[c + 1];
    const float cross = NN + SS + EE + WW;
    // Colour on the horizontal / vertical neighbours of a green site, colour on the diagonals, green.
    const float horizontal = (5.0f * C + 4.0f * (E + W) - (EE + WW) - diagonal + 0.5f * (NN + SS)) * 0.125f;
    const float vertical = (5.0f * C + 4.0f * (N + S) - (NN + SS) - diagonal + 0.5f * (EE + WW)) * 0.125f;
    const float diagonalColour = (6.0f * C + 2.0f * diagonal - 1.5f * cross) * 0.125f;
    const float green = (4.0f * C + 2.0f * (N + S + E + W) - cross) * 0.125f;
    const bool odd = (c & 1) != 0;
    if constexpr (kGreenRedRow) {  // G R G R
      outR[c] = odd ? C : horizontal;
      outG[c] = odd ? green : C;
      outB[c] = odd ? diagonalColour : vertical;
    } else {  // B G B G
      outR[c] = odd ? vertical : diagonalColour;
      outG[c] = odd ? C : green;
      outB[c] = odd ? horizontal : C;
    }
  }
}

template <bool kGreenRedRow>
void demosaicRowPortable(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4, int x0,
                         int x1, float* outR, float* outG, float* outB) {
  demosaicRowBody<kGreenRedRow>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
template <bool kGreenRedRow>
[[gnu::target("avx2")]] void demosaicRowAvx2(const float* r0, const float* r1, const float* r2, const float* r3,
                                             const float* r4, int x0, int x1, float* outR, float* outG, float* outB) {
  demosaicRowBody<kGreenRedRow>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
}

bool haveAvx2() {
  static const bool sHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return sHaveAvx2;
}
#endif

template <bool kGreenRedRow>
void demosaicRow(const float* r0, const float* r1, const float* r2, const float* r3, const float* r4, int x0, int x1,
                 float* outR, float* outG, float* outB) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (haveAvx2()) {
    demosaicRowAvx2<kGreenRedRow>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
    return;
  }
#endif
  demosaicRowPortable<kGreenRedRow>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
}

}  // namespace

// Malvar, He and Cutler's gradient-corrected bilinear demosaic (5×5 kernels), on rows already balanced and
// scaled to scene-linear light, which is where the kernels' assumption of correlated channels holds best.
void Development::developFullRows(int rowBegin, int rowEnd, void* scratch) const {
  const int w = sensorWidth, h = sensorHeight;
  const std::size_t stride = roundUp(static_cast<std::size_t>(w) + 2 * kPad);
  float* ring = static_cast<float*>(scratch);
  auto* codes = reinterpret_cast<std::uint16_t*>(ring + 5 * stride);
  float* outR = reinterpret_cast<float*>(codes + roundUp(static_cast<std::size_t>(w)));
  float* outG = outR + roundUp(static_cast<std::size_t>(w));
  float* outB = outG + roundUp(static_cast<std::size_t>(w));
  auto* outCodes = reinterpret_cast<std::uint16_t*>(outB + roundUp(static_cast<std::size_t>(w)));
  // Ring slot of sensor row y (mirrored rows are loaded into their own slot, not shared).
  auto slot = [&](int y) { return ring + static_cast<std::size_t>(((y % 5) + 5) % 5) * stride + kPad; };
  auto load = [&](int y) { loadSensorRow(reflect(y, h), codes, slot(y)); };

  const int firstSensorRow = rowBegin + offsetY;
  for (int y = firstSensorRow - 2; y <= firstSensorRow + 1; ++y) load(y);
  // Demosaic the columns of the output; the kernels read two columns beyond, inside the padding.
  const int x0 = offsetX;
  const int x1 = offsetX + outWidth;
  for (int outRow = rowBegin; outRow < rowEnd; ++outRow) {
    const int y = outRow + offsetY;
    load(y + 2);
    const float* r0 = slot(y - 2);
    const float* r1 = slot(y - 1);
    const float* r2 = slot(y);
    const float* r3 = slot(y + 1);
    const float* r4 = slot(y + 2);
    if ((y & 1) == 0) {
      demosaicRow<true>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
    } else {
      demosaicRow<false>(r0, r1, r2, r3, r4, x0, x1, outR, outG, outB);
    }
    encodeRow(outRow, outR + offsetX, outG + offsetX, outB + offsetX, outCodes);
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
  auto* outCodes = reinterpret_cast<std::uint16_t*>(outB + roundUp(static_cast<std::size_t>(w) / 2));
  const float gr = gain[0], gg = gain[1] * 0.5f, gb = gain[2], bl = black;
  for (int outRow = rowBegin; outRow < rowEnd; ++outRow) {
    const int quadRow = outRow + offsetY;
    unpackRow(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(2 * quadRow), even);
    unpackRow(stream, streamSize, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(2 * quadRow + 1), odd);
    const std::uint16_t* e = even + 2 * offsetX;
    const std::uint16_t* o = odd + 2 * offsetX;
    for (int x = 0; x < outWidth; ++x) {
      outR[x] = (static_cast<float>(e[2 * x + 1]) - bl) * gr;
      outG[x] = (static_cast<float>(e[2 * x]) + static_cast<float>(o[2 * x + 1]) - 2.0f * bl) * gg;
      outB[x] = (static_cast<float>(o[2 * x]) - bl) * gb;
    }
    encodeRow(outRow, outR, outG, outB, outCodes);
  }
}

}  // namespace ArriRaw::detail
