// Development against the scene the clip maker recorded: the recorded settings give the scene back, and each
// setting moves the picture the right way by the right amount.
#include <cmath>
#include <algorithm>
#include <mutex>
#include <thread>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"
#include "DevelopHelpers.h"

namespace {

using ArriRawTest::Picture;

// Turns scene options into a frame file, develops it and compares the picture with values computed
// from the same options. The constructor fills mOptions and mFile; tests take settings from the
// file's header, change some and pass them to develop, which runs mDecoder. Expected values come
// from the chart, from recordedValue, which reads the sensor codes back, or from another
// development of the same file. A test that changes mOptions must rebuild mFile before developing,
// or the expectation and the picture describe different clips. The later tests cover cropping,
// working memory and threads.
class Development : public ::testing::Test {
 protected:
  Development() {
    mOptions.geometry = *arimake::geometryPreset("small");
    mOptions.targetColorSpace = 1;  // Log C by default
    mFile = arimake::makeFrameFile(mOptions, 0);
  }

  // Sets the shared decoder up afresh on each call, so a test can develop several settings in turn
  // and only the last setup stays in mDecoder.
  Picture develop(const ArriRaw::ArriRawDecoderSettings& s) {
    EXPECT_FALSE(mDecoder.setup(s).isError());
    return ArriRawTest::developBottomUp(mDecoder, mFile);
  }

  // Scene-linear value of a developed Log C picture at (x, y), averaged over a 3×3 square.
  static double linear(const Picture& p, int x, int y, int c, int ei) {
    // The mean is taken on the encoded values and decoded afterwards, which equals the linear mean
    // only where the picture is flat. Call it well inside a patch, with the exposure index the
    // picture was developed at.
    return ArriRaw::LogCCurve::forExposureIndex(ei).decode(p.mean(x, y, 1, c));
  }

  // The scene value that the sensor codes of a flat patch stand for, once quantised to 12 bits: what an exact
  // development must give back.
  ArriRaw::Rgb recordedValue(const arimake::PixelRect& r) const {
    const std::vector<std::uint16_t> codes = arimake::recordSensorCodes(mOptions, 0);
    const ArriRaw::Rgb gains = ArriRaw::recordingGains(arimake::makeHeader(mOptions, 0));
    // Clearing the low bit moves to the first sample of a two by two quad, which is green, with
    // red to its right and blue below. A centre of (37, 21) gives green at (36, 20), red at (37,
    // 20) and blue at (36, 21).
    const int x = r.centerX() & ~1, y = r.centerY() & ~1;
    const int w = static_cast<int>(mOptions.geometry.width);
    // Undoes the recording: subtract black, scale to the white code 4095, divide by the channel's
    // gain. With black at 256 the range is 3839, so code 1024 under a gain of 2 stands for 768 /
    // 3839 / 2, about 0.100.
    const double black = mOptions.blackLevel, range = 4095 - black;
    const auto code = [&](int cx, int cy) { return codes[static_cast<std::size_t>(cy) * w + cx]; };
    return {(code(x + 1, y) - black) / range / gains[0], (code(x, y) - black) / range / gains[1],
            (code(x, y + 1) - black) / range / gains[2]};
  }

  // mFile is built from mOptions, and recordedValue derives its codes from mOptions alone, so the
  // two must stay in step. GoogleTest makes a new fixture for each test, so a change here does not
  // reach the next one.
  arimake::ClipOptions mOptions;
  std::vector<std::uint8_t> mFile;
  ArriRaw::ArriRawImageDecoder mDecoder;
};

TEST_F(Development, RecordedSettingsGiveTheSceneBackInLogC) {
  const Picture p = develop(ArriRawTest::recordedSettings(mFile));
  ASSERT_EQ(p.width, 192);
  ASSERT_EQ(p.height, 108);
  const arimake::PixelRect grey = arimake::greyPatchRect(mOptions.geometry);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.mean(grey.centerX(), grey.centerY(), 2, c), 0.391, 0.003) << c;
  const ArriRaw::LogCCurve curve = ArriRaw::LogCCurve::forExposureIndex(800);
  for (const arimake::ChartPatch& patch : arimake::chartPatches(mOptions.geometry)) {
    for (int c = 0; c < 3; ++c) {
      // The looser tolerance leaves room for the rounding of the sensor codes, since this compares
      // with the ideal chart value. The check below removes that rounding and allows 0.0002, about
      // 13 codes of 65535.
      EXPECT_NEAR(p.mean(patch.rect.centerX(), patch.rect.centerY(), 1, c), curve.encode(patch.value[c]), 0.004)
          << "patch at " << patch.rect.x0 << "," << patch.rect.y0 << " channel " << c;
      // Against the quantised value, the development itself is exact to within the 16-bit output.
      EXPECT_NEAR(p.value(patch.rect.centerX(), patch.rect.centerY(), c), curve.encode(recordedValue(patch.rect)[c]),
                  0.0002);
    }
  }
}

TEST_F(Development, RecordedSettingsGiveTheSceneBackInRec709) {
  // The settings are read from the file's header, so the new colour space takes effect only once
  // the file is made again.
  mOptions.targetColorSpace = 0;
  mFile = arimake::makeFrameFile(mOptions, 0);
  const ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  ASSERT_EQ(s.getColorEncoding(), ArriRaw::ColorEncoding::Rec709);
  const Picture p = develop(s);
  const ArriRaw::Matrix3 toRec709 = ArriRaw::alexaWideGamutTo(ArriRaw::ColorSpace::Rec709);
  for (const arimake::ChartPatch& patch : arimake::chartPatches(mOptions.geometry)) {
    const ArriRaw::Rgb rec709 = ArriRaw::apply(toRec709, recordedValue(patch.rect));
    for (int c = 0; c < 3; ++c) {
      // A saturated wide gamut colour can fall outside Rec 709 and give a negative or an
      // over-range channel. Both ends are clipped here because the picture holds only values from
      // 0 to 1.
      const double expected = std::clamp(ArriRaw::rec709Encode(std::max(rec709[c], 0.0)), 0.0, 1.0);
      EXPECT_NEAR(p.value(patch.rect.centerX(), patch.rect.centerY(), c), expected, 0.0005);
    }
  }
}

TEST_F(Development, DoublingTheExposureIndexBrightensOneStop) {
  const arimake::PixelRect grey = arimake::greyPatchRect(mOptions.geometry);
  ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  // The clip is recorded at 800, so the grey should come out at 0.5, 2 and 4 times 0.18. Each
  // picture is decoded with the curve of its own index; the 800 curve would give wrong linear
  // values.
  for (int ei : {400, 1600, 3200}) {
    (void)s.setISO(ei);
    const Picture p = develop(s);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(linear(p, grey.centerX(), grey.centerY(), c, ei) / 0.18, ei / 800.0, 0.015 * ei / 800.0)
          << "EI " << ei;
    }
  }
}

TEST_F(Development, AdoptedWhiteChangesTheBalanceByTheLightsRatio) {
  const arimake::PixelRect grey = arimake::greyPatchRect(mOptions.geometry);
  const ArriRaw::Rgb recorded = ArriRaw::lightRgb(ArriRaw::Illumination::CorrelatedColorTemperature, 5600, 0);
  ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  struct White {
    double kelvin, tint;
  };
  for (const White w : {White{3200, 0}, White{9000, 0}, White{5600, 4}, White{5600, -8}}) {
    (void)s.setAdoptedWhite(ArriRaw::Illumination::CorrelatedColorTemperature, w.kelvin, w.tint, true);
    const Picture p = develop(s);
    const ArriRaw::Rgb adopted = ArriRaw::lightRgb(ArriRaw::Illumination::CorrelatedColorTemperature, w.kelvin, w.tint);
    for (int c = 0; c < 3; ++c) {
      // White balance divides each channel by the adopted light, so the recorded light cancels out
      // only when both are the same. A channel with 1.2 in the recorded light and 0.8 in the
      // adopted one rises from 0.18 to 0.27.
      const double expected = 0.18 * recorded[c] / adopted[c];
      EXPECT_NEAR(linear(p, grey.centerX(), grey.centerY(), c, 800), expected, 0.015 * expected)
          << w.kelvin << " K, tint " << w.tint << ", channel " << c;
    }
    if (w.kelvin < 5600) {  // adopting warmer light than the camera saw cools the picture
      EXPECT_GT(p.mean(grey.centerX(), grey.centerY(), 1, 2), p.mean(grey.centerX(), grey.centerY(), 1, 0));
    }
    if (w.tint > 0) {  // a positive tint takes green out
      EXPECT_LT(p.mean(grey.centerX(), grey.centerY(), 1, 1), 0.391 - 0.005);
    }
  }
}

TEST_F(Development, HalfSizeMatchesTheFullFrameQuadByQuad) {
  const Picture full = develop(ArriRawTest::recordedSettings(mFile, 1));
  const Picture half = develop(ArriRawTest::recordedSettings(mFile, 2));
  ASSERT_EQ(half.width, 96);
  ASSERT_EQ(half.height, 54);
  std::vector<arimake::PixelRect> flat = {arimake::greyPatchRect(mOptions.geometry)};
  for (const auto& patch : arimake::chartPatches(mOptions.geometry)) flat.push_back(patch.rect);
  for (const arimake::PixelRect& r : flat) {
    // Half-size pixel (hx, hy) covers the full-size pixels from (2hx, 2hy) to (2hx + 1, 2hy + 1).
    // Only flat patches are compared, because there the mean of encoded values can stand for the
    // mean of linear ones.
    const int hx = r.centerX() / 2, hy = r.centerY() / 2;
    for (int c = 0; c < 3; ++c) {
      const double quad = (full.value(2 * hx, 2 * hy, c) + full.value(2 * hx + 1, 2 * hy, c) +
                           full.value(2 * hx, 2 * hy + 1, c) + full.value(2 * hx + 1, 2 * hy + 1, c)) /
                          4;
      EXPECT_NEAR(half.value(hx, hy, c), quad, 0.003);
    }
  }
}

TEST_F(Development, RowDirectionAndThreadCountDoNotChangeThePicture) {
  const ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  ASSERT_FALSE(mDecoder.setup(s).isError());
  const Picture bottomUp = ArriRawTest::developBottomUp(mDecoder, mFile);
  const Picture topDown = ArriRawTest::developTopDown(mDecoder, mFile);
  // Both helpers hand back top-down pictures, so the vectors can be compared directly. Equality is
  // exact, here and for one and five threads below: how rows are shared out must not change a
  // single code.
  EXPECT_EQ(bottomUp.rgb, topDown.rgb);
  (void)mDecoder.setNumCpus(1);
  EXPECT_EQ(ArriRawTest::developBottomUp(mDecoder, mFile).rgb, topDown.rgb);
  (void)mDecoder.setNumCpus(5);
  EXPECT_EQ(ArriRawTest::developBottomUp(mDecoder, mFile).rgb, topDown.rgb);
  // The picture has content: the moving square differs between frames.
  const std::vector<std::uint8_t> next = arimake::makeFrameFile(mOptions, 1);
  EXPECT_NE(ArriRawTest::developBottomUp(mDecoder, next).rgb, topDown.rgb);
}

TEST_F(Development, CentredActiveImageIsCutFromTheFullFrame) {
  ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  const Picture full = develop(s);
  (void)s.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
  const Picture active = develop(s);
  ASSERT_EQ(active.width, 184);
  ASSERT_EQ(active.height, 100);
  for (int y = 0; y < active.height; ++y) {
    for (int x = 0; x < active.width; ++x) {
      // The 184 by 100 active image is centred in 192 by 108, which leaves a margin of 4 on each
      // side. The match must be exact up to the border, so the crop's edge pixels must still be
      // computed from their neighbours outside it.
      ASSERT_EQ(active.at(x, y)[0], full.at(x + 4, y + 4)[0]);
      ASSERT_EQ(active.at(x, y)[2], full.at(x + 4, y + 4)[2]);
    }
  }
}

// Counts the blocks handed out, to see every block come back.
struct BlockLedger {
  // The state is static because the allocator receives plain functions. Blocks are keyed by
  // address and size, so a release with the wrong size counts as a mismatch just like an unknown
  // address.
  static inline std::mutex sMutex;
  static inline std::set<std::pair<void*, std::uint64_t>> sOpen;
  static inline int sAllocations = 0;
  static inline int sMismatches = 0;

  static ArriRaw::ErrorValue allocate(void** block, std::uint64_t bytes) {
    *block = ::operator new(static_cast<std::size_t>(bytes));
    std::lock_guard lock(sMutex);
    sOpen.insert({*block, bytes});
    ++sAllocations;
    return {};
  }
  static ArriRaw::ErrorValue release(void** block, std::uint64_t bytes) {
    {
      // The entry goes before the memory does. If the block were freed first, another thread could
      // be given the same address and record it while the old entry was still there, and this
      // erase would then remove the wrong record.
      std::lock_guard lock(sMutex);
      if (sOpen.erase({*block, bytes}) != 1) ++sMismatches;
    }
    ::operator delete(*block);
    *block = nullptr;
    return {};
  }
};

TEST_F(Development, WorkingMemoryComesFromTheAllocatorAndAllGoesBack) {
  {
    // The inner scope destroys this decoder before the final checks, which is when the blocks it
    // still holds must come back.
    ArriRaw::ArriRawImageDecoder decoder;
    (void)decoder.setAllocator({&BlockLedger::allocate, &BlockLedger::release, nullptr});
    ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
    (void)decoder.setup(s);
    const Picture withLedger = ArriRawTest::developBottomUp(decoder, mFile);
    EXPECT_EQ(withLedger.rgb, develop(s).rgb);
    (void)s.setISO(1600);
    (void)s.setProxyMode(true);
    (void)s.setProxyFactor(2);
    (void)decoder.setup(s);
    ArriRawTest::developBottomUp(decoder, mFile);
    EXPECT_GE(BlockLedger::sAllocations, 1);
    // Declared after the decoder, so it is unlocked before the decoder is destroyed. The
    // destructor releases blocks through the ledger, which takes this same mutex, and would
    // deadlock if the lock were still held.
    std::lock_guard lock(BlockLedger::sMutex);
    EXPECT_FALSE(BlockLedger::sOpen.empty());
  }
  std::lock_guard lock(BlockLedger::sMutex);
  EXPECT_TRUE(BlockLedger::sOpen.empty());
  EXPECT_EQ(BlockLedger::sMismatches, 0);
}

TEST_F(Development, ManyDecodersAtOnceAgree) {
  const ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(mFile);
  const std::vector<std::uint16_t> expected = develop(s).rgb;
  // Sized before any thread starts, so each thread assigns to its own element and the vector never
  // reallocates. The settings and the file are shared but only read, and each thread has its own
  // decoder.
  std::vector<std::vector<std::uint16_t>> results(6);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      ArriRaw::ArriRawImageDecoder decoder;
      (void)decoder.setup(s);
      for (int k = 0; k < 3; ++k) results[i] = ArriRawTest::developBottomUp(decoder, mFile).rgb;
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(DevelopmentGeometry, CentredActiveImageOfTheWideSensor) {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("3424x2202-3414");
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  ArriRaw::ArriRawImageDecoder decoder;
  for (int divisor : {1, 2}) {
    ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(file, divisor);
    (void)s.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
    (void)decoder.setup(s);
    const Picture p = ArriRawTest::developBottomUp(decoder, file);
    EXPECT_EQ(p.width, 3414 / divisor);
    EXPECT_EQ(p.height, 2198 / divisor);
    const arimake::PixelRect grey = arimake::greyPatchRect(o.geometry);
    // Maps the grey centre from full-frame to cropped coordinates. The margins are (3424 - 3414) /
    // 2 = 5 columns and (2202 - 2198) / 2 = 2 rows, so the crop starts on an odd column; half size
    // then divides by 2, giving 1707 by 1099.
    const int x = (grey.centerX() - 5) / divisor, y = (grey.centerY() - 2) / divisor;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.mean(x, y, 2, c), 0.391, 0.003);
  }
}

}  // namespace
