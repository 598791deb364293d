// The demosaic and the output curve: the AVX2 and the portable kernels give the same pictures to within one
// code, the curve is the exact Log C or Rec 709 to within one code on both, and a hard 10:1 edge keeps its
// darker side (no dark ringing line).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"
#include "CpuFeatures.h"
#include "DevelopHelpers.h"
#include "RowKernels.h"

namespace {

using ArriRawTest::Picture;

// Restores the AVX2 kernels (and their 512-bit encoding) whatever a test does.
struct PathGuard {
  ~PathGuard() {
    ArriRaw::detail::allowAvx2(true);
    ArriRaw::detail::allowAvx512(true);
  }
};

bool haveBothPaths() {
  ArriRaw::detail::allowAvx2(true);
  return ArriRaw::detail::useAvx2();
}

// A frame whose sensor codes are noise over the whole range: every direction and weight of the demosaic is
// exercised, unlike on the chart's flat patches.
std::vector<std::uint8_t> noiseFrame(const arimake::ClipOptions& o) {
  std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  std::vector<std::uint16_t> codes = arimake::recordSensorCodes(o, 0);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> code(static_cast<int>(o.blackLevel) - 20, 4095);
  for (std::uint16_t& c : codes) c = static_cast<std::uint16_t>(std::clamp(code(random), 0, 4095));
  const std::size_t headerBytes = sizeof(ArriRawMeta::ArriFileHeaderV3);
  EXPECT_FALSE(ArriRaw::packSensorData(codes.data(), o.geometry.width, o.geometry.height, file.data() + headerBytes,
                                       file.size() - headerBytes)
                   .isError());
  return file;
}

Picture developWith(bool avx2, const std::vector<std::uint8_t>& file, const ArriRaw::ArriRawDecoderSettings& s) {
  ArriRaw::detail::allowAvx2(avx2);
  ArriRaw::ArriRawImageDecoder decoder;
  EXPECT_FALSE(decoder.setup(s).isError());
  return ArriRawTest::developBottomUp(decoder, file);
}

TEST(DemosaicPaths, Avx2AndPortableGiveTheSamePictureWithinOneCode) {
  if (!haveBothPaths()) GTEST_SKIP() << "this CPU has no AVX2";
  PathGuard guard;
  struct Case {
    const char* name;
    bool noise;
    int divisor;
    ArriRaw::ColorEncoding encoding;
    std::uint32_t activeWidth;
  };
  // The centred active image of 203 columns starts at an odd column (5) and row; that of 201 starts at an even
  // column and ends at an odd one. Neither width is a multiple of the vectors.
  const Case cases[] = {
      {"scene, full, Log C", false, 1, ArriRaw::ColorEncoding::LogC, 203},
      {"scene, full, Rec 709", false, 1, ArriRaw::ColorEncoding::Rec709, 201},
      {"scene, half, Log C", false, 2, ArriRaw::ColorEncoding::LogC, 203},
      {"noise, full, Log C", true, 1, ArriRaw::ColorEncoding::LogC, 203},
      {"noise, full, Log C, odd end", true, 1, ArriRaw::ColorEncoding::LogC, 201},
      {"noise, full, Rec 709", true, 1, ArriRaw::ColorEncoding::Rec709, 203},
      {"noise, half, Rec 709", true, 2, ArriRaw::ColorEncoding::Rec709, 201},
  };
  arimake::ClipOptions o;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o.geometry = {214, 122, c.activeWidth, 111};
    const std::vector<std::uint8_t> file = c.noise ? noiseFrame(o) : arimake::makeFrameFile(o, 0);
    ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(file, c.divisor);
    (void)s.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
    (void)s.setColorEncoding(c.encoding);
    const Picture vector = developWith(true, file, s);
    const Picture portable = developWith(false, file, s);
    ASSERT_EQ(vector.rgb.size(), portable.rgb.size());
    ASSERT_EQ(vector.width, static_cast<int>(c.activeWidth) / c.divisor);
    int worst = 0;
    for (std::size_t i = 0; i < vector.rgb.size(); ++i)
      worst = std::max(worst, std::abs(vector.rgb[i] - portable.rgb[i]));
    EXPECT_LE(worst, 1);
  }
}

// The AVX2 kernels estimate and refine green and develop and encode the pixels in 512-bit vectors where the CPU
// has them: the same steps, so the very same codes.
TEST(DemosaicPaths, The512BitStepsGiveTheSameCodes) {
  PathGuard guard;
  ArriRaw::detail::allowAvx512(true);
  if (!ArriRaw::detail::useAvx512()) GTEST_SKIP() << "this CPU has no AVX-512";
  struct Case {
    const char* name;
    bool noise;
    ArriRaw::ColorEncoding encoding;
    std::uint32_t activeWidth;
  };
  const Case cases[] = {
      {"scene, Log C", false, ArriRaw::ColorEncoding::LogC, 203},
      {"noise, Log C, odd end", true, ArriRaw::ColorEncoding::LogC, 201},
      {"noise, Rec 709", true, ArriRaw::ColorEncoding::Rec709, 203},
  };
  arimake::ClipOptions o;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o.geometry = {214, 122, c.activeWidth, 111};
    const std::vector<std::uint8_t> file = c.noise ? noiseFrame(o) : arimake::makeFrameFile(o, 0);
    ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(file, 1);
    (void)s.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
    (void)s.setColorEncoding(c.encoding);
    ArriRaw::detail::allowAvx512(true);
    const Picture wide = developWith(true, file, s);
    ArriRaw::detail::allowAvx512(false);
    const Picture narrow = developWith(true, file, s);
    ASSERT_EQ(wide.rgb.size(), narrow.rgb.size());
    EXPECT_TRUE(wide.rgb == narrow.rgb);
  }
}

// Both kernels' curves against the exact formulas, over twelve stops either side of grey and the odd values.
TEST(DemosaicPaths, TheCurveIsExactToWithinOneCodeOnBothPaths) {
  std::vector<float> values = {-1.0f, -1e-3f, 0.0f, 1e-6f, std::numeric_limits<float>::quiet_NaN(), 1e9f};
  for (double stops = -12; stops <= 12; stops += 1.0 / 64)
    values.push_back(static_cast<float>(0.18 * std::exp2(stops)));
  const int n = static_cast<int>(values.size());
  for (ArriRaw::ColorEncoding encoding : {ArriRaw::ColorEncoding::LogC, ArriRaw::ColorEncoding::Rec709}) {
    const int ei = 1600;
    const ArriRaw::detail::TransferCurve curve = ArriRaw::detail::TransferCurve::forEncoding(encoding, ei);
    const ArriRaw::LogCCurve logC = ArriRaw::LogCCurve::forExposureIndex(ei);
    const ArriRaw::detail::Encoder e{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, &curve};
    std::vector<const ArriRaw::detail::RowKernels*> kernels = {&ArriRaw::detail::portableKernels()};
#ifdef ARRIRAW_HAVE_AVX2_KERNELS
    if (haveBothPaths()) kernels.push_back(&ArriRaw::detail::avx2Kernels());
#endif
    for (const ArriRaw::detail::RowKernels* k : kernels) {
      std::vector<unsigned short> r(values.size()), g(values.size()), b(values.size());
      k->encode(values.data(), values.data(), values.data(), n, e, {r.data(), g.data(), b.data(), 1, 1, 1});
      for (int i = 0; i < n; ++i) {
        const double x = values[static_cast<std::size_t>(i)];
        double exact = 0.0;
        if (!std::isnan(x)) {
          exact = encoding == ArriRaw::ColorEncoding::LogC ? logC.encode(std::max(x, -1.0))
                                                           : ArriRaw::rec709Encode(std::clamp(x, -1.0, 1.0));
        }
        const double code = std::clamp(exact, 0.0, 1.0) * 65535.0;
        EXPECT_NEAR(r[static_cast<std::size_t>(i)], code, 1.0)
            << "value " << x << (k == kernels[0] ? " portable" : " AVX2");
        EXPECT_EQ(r[static_cast<std::size_t>(i)], g[static_cast<std::size_t>(i)]);
        EXPECT_EQ(r[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
      }
    }
  }
}

// The moving square is a hard 10:1 step (0.9 on 0.09). A demosaic whose kernels overshoot draws a dark line
// along it; here the dark side stays within 10% of its value on both paths, at every pixel beside the square.
TEST(DemosaicPaths, AHardEdgeShowsNoUndershoot) {
  PathGuard guard;
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  const arimake::PixelRect square = arimake::movingSquareRect(o.geometry, 0);
  const arimake::SceneLayout scene(o.geometry, 0);
  const double dark = scene.value(square.x1, square.centerY())[1];
  ASSERT_NEAR(scene.value(square.centerX(), square.centerY())[1] / dark, 10.0, 1e-9);
  const ArriRaw::LogCCurve curve = ArriRaw::LogCCurve::forExposureIndex(800);
  for (bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2 ? "AVX2" : "portable");
    const Picture p = developWith(avx2, file, ArriRawTest::recordedSettings(file));
    double lowest = 1.0;
    int checked = 0;
    for (int y = square.y0 - 3; y < square.y1 + 3; ++y) {
      for (int x = square.x0 - 3; x < square.x1 + 3; ++x) {
        if (scene.value(x, y)[1] != dark) continue;
        ++checked;
        for (int c = 0; c < 3; ++c) lowest = std::min(lowest, curve.decode(p.value(x, y, c)));
      }
    }
    EXPECT_GT(checked, 20);
    EXPECT_GE(lowest, 0.9 * dark);
  }
}

}  // namespace
