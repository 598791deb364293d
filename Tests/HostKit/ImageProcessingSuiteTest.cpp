// The image processing suite's conversion, called as the plug-in's preview calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <HostKit/HostImageProcessingSuite.h>
#include <ImporterAPI/VPixSuites.h>

namespace {

using ImporterAPI::kDecoderPixelFormat;
using ImporterAPI::kPreviewPixelFormatBgra8;

// Checks the conversion from 16-bit decoded pixels, where 32768 is full scale, to 8-bit preview
// pixels. Sample15uTo8u is first held against plain arithmetic, and the picture tests then use it
// as their reference for ConvertPixels, so a fault in it shows up here first. Destination buffers
// are filled with 0x5A beforehand, which exposes writes to padding or by refused calls.
TEST(ImageProcessingSuite, SamplesMapToTheNearest8BitValue) {
  for (std::uint32_t v = 0; v <= 32768; ++v) {
    // Halves round up: 16384 × 255 / 32768 = 127.5 becomes 128, while 64 gives 0.498 and so 0. The
    // assertion stops at the first wrong value instead of reporting thousands.
    ASSERT_EQ(HostKit::Sample15uTo8u(static_cast<std::uint16_t>(v)), std::lround(v * 255.0 / 32768.0)) << v;
  }
  // Without the limit 65535 would scale to about 510, which does not fit a byte.
  EXPECT_EQ(HostKit::Sample15uTo8u(65535), 255) << "out-of-range samples saturate";
}

// A 3 × 2 picture with padded rows: every pixel lands in its place with opaque alpha, and the padding of the
// destination rows is left alone.
TEST(ImageProcessingSuite, ConvertsDecodedFramesInto8BitPreviewPixels) {
  // Three source pixels take 3 × 8 = 24 of 32 bytes and three destination pixels 3 × 4 = 12 of 20,
  // leaving 8 bytes of padding in both rows.
  constexpr int kWidth = 3, kHeight = 2, kSrcRowBytes = 32, kDstRowBytes = 20;
  // The fill lies above 32768, so padding read as a pixel would come out as 255 rather than pass
  // for a plausible sample.
  std::vector<std::uint16_t> src(kSrcRowBytes / 2 * kHeight, 0xEEEE);
  const std::uint16_t values[kHeight][kWidth][3] = {{{0, 64, 32768}, {16384, 1, 32767}, {100, 200, 300}},
                                                    {{32768, 32768, 32768}, {0, 0, 0}, {8192, 24576, 12345}}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Row bytes are halved because the vector counts 16-bit samples: y = 1, x = 2, c = 1 is
      // index 16 + 8 + 1 = 25.
      for (int c = 0; c < 3; ++c) src[y * kSrcRowBytes / 2 + x * 4 + c] = values[y][x][c];
      src[y * kSrcRowBytes / 2 + x * 4 + 3] = 0;  // alpha is not read
    }
  }
  std::vector<std::uint8_t> dst(kDstRowBytes * kHeight, 0x5A);
  const auto* suite = HostKit::ImageProcessingSuite();
  ASSERT_EQ(suite->ConvertPixels(kDecoderPixelFormat, kWidth, kHeight, kSrcRowBytes, 0, src.data(),
                                 kPreviewPixelFormatBgra8, kWidth, kHeight, kDstRowBytes, 0, dst.data(),
                                 ImporterAPI::kConvertQualityPreview),
            0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(dst[y * kDstRowBytes + x * 4 + c], HostKit::Sample15uTo8u(values[y][x][c])) << x << "," << y;
      }
      EXPECT_EQ(dst[y * kDstRowBytes + x * 4 + 3], 255);
    }
    for (int b = kWidth * 4; b < kDstRowBytes; ++b) EXPECT_EQ(dst[y * kDstRowBytes + b], 0x5A) << "padding";
  }
}

// Every 16-bit sample value, in every channel, over a row long enough for the wide path and a tail after it.
TEST(ImageProcessingSuite, ConvertsEverySampleValueAsTheOneSampleRule) {
  // 21845 + 2 = 21847 pixels hold 65541 colour samples, enough for all 65536 values. Divided by
  // four the width leaves three pixels over for the tail.
  constexpr int kWidth = 65536 / 3 + 2;  // not a multiple of four
  std::vector<std::uint16_t> src(static_cast<std::size_t>(kWidth) * 4);
  // Steps over the alpha sample of each pixel: i = 7 goes to pixel 2, channel 1, index 9. The last
  // five values of i pass 65535 and wrap to 0 through 4.
  for (int i = 0; i < kWidth * 3; ++i) src[static_cast<std::size_t>(i / 3 * 4 + i % 3)] = static_cast<std::uint16_t>(i);
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(kWidth) * 4, 0x5A);
  ASSERT_EQ(HostKit::ImageProcessingSuite()->ConvertPixels(kDecoderPixelFormat, kWidth, 1, kWidth * 8, 0, src.data(),
                                                           kPreviewPixelFormatBgra8, kWidth, 1, kWidth * 4, 0,
                                                           dst.data(), ImporterAPI::kConvertQualityPreview),
            0);
  for (int x = 0; x < kWidth; ++x) {
    for (int c = 0; c < 3; ++c) {
      const std::uint16_t value = src[static_cast<std::size_t>(x * 4 + c)];
      ASSERT_EQ(dst[static_cast<std::size_t>(x * 4 + c)], HostKit::Sample15uTo8u(value)) << value;
    }
    // Source alpha is 0 throughout, left so by the vector, so 255 can't have been carried over.
    ASSERT_EQ(dst[static_cast<std::size_t>(x * 4 + 3)], 255) << x;
  }
}

// What the host does not do answers failure and writes nothing; so do the operations plug-ins do not use.
TEST(ImageProcessingSuite, RefusesWhatItDoesNotConvert) {
  std::vector<std::uint16_t> src(4 * 4 * 4, 1000);
  std::vector<std::uint8_t> dst(4 * 4 * 4, 0x5A);
  struct Case {
    const char* what;
    std::uint32_t srcFormat, dstFormat;
    int srcWidth, srcHeight, srcRowBytes, dstWidth, dstHeight, dstRowBytes;
    bool nullSource;
  };
  // Each row departs from a convertible 4 × 4 picture in the one respect it names. Such a picture
  // needs 4 × 8 = 32 source and 4 × 4 = 16 destination bytes a row, so 24 and 12 are too short by
  // one pixel.
  const Case cases[] = {
      {"8-bit source", kPreviewPixelFormatBgra8, kPreviewPixelFormatBgra8, 4, 4, 32, 4, 4, 16, false},
      {"16-bit destination", kDecoderPixelFormat, kDecoderPixelFormat, 4, 4, 32, 4, 4, 32, false},
      {"narrower destination", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 4, 4, 32, 3, 4, 16, false},
      {"shorter destination", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 4, 4, 32, 4, 3, 16, false},
      {"source rows shorter than the width", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 4, 4, 24, 4, 4, 16, false},
      {"destination rows shorter than the width", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 4, 4, 32, 4, 4, 12,
       false},
      {"empty picture", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 0, 0, 32, 0, 0, 16, false},
      {"no source pixels", kDecoderPixelFormat, kPreviewPixelFormatBgra8, 4, 4, 32, 4, 4, 16, true},
  };
  const auto* suite = HostKit::ImageProcessingSuite();
  for (const Case& c : cases) {
    EXPECT_NE(suite->ConvertPixels(c.srcFormat, c.srcWidth, c.srcHeight, c.srcRowBytes, 0,
                                   c.nullSource ? nullptr : src.data(), c.dstFormat, c.dstWidth, c.dstHeight,
                                   c.dstRowBytes, 0, dst.data(), 3),
              0)
        << c.what;
  }
  // Compared once after all the cases: a write by any of them would still be visible.
  EXPECT_EQ(dst, std::vector<std::uint8_t>(dst.size(), 0x5A));

  // A plug-in may call these entries without looking, so they have to be real functions that
  // answer failure, not null pointers.
  for (auto operation : {suite->Reserved0, suite->Reserved1, suite->Reserved2, suite->Reserved3}) {
    ASSERT_NE(operation, nullptr);
    EXPECT_NE(operation(), 0);
  }
}

}  // namespace
