/*
 * Tests two conversions of four-sample, 16-bit pixels: scaling 0..65535 to 0..32768 in place, and
 * copying rows while setting the fourth sample, alpha. Both take a row step in bytes that may be
 * negative, and answer 0 for success. Buffer lays out rows with padding so that stray writes show,
 * and Nearest15 gives the expected scaled value by integer arithmetic of its own.
 */
#include "Pixelmill/RowConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "zilmediatypes/PixelFormat.h"

namespace {

constexpr std::uint32_t kFormat16u = zilmediatypes::kBEPixelFormatBgra16u;
// Pins the number at compile time, so that a change to the format constant stops the build here.
static_assert(kFormat16u == 132);

// The host's 15-bit value of a 16-bit sample, worked out as the nearest integer to v × 32768 / 65535 by
// quotient and remainder (no tie can occur, 65535 being odd and coprime to 32768).
std::uint16_t Nearest15(std::uint32_t v) {
  const std::uint64_t product = std::uint64_t{v} * 32768;
  const std::uint64_t quotient = product / 65535;
  const std::uint64_t remainder = product % 65535;
  // Rounds up when the remainder is more than half the divisor. For v = 1 the quotient is 0 and
  // the remainder 32768; doubled, 65536 exceeds 65535, so the result is 1. For v = 2 the quotient
  // and remainder are both 1, and the result stays 1.
  return static_cast<std::uint16_t>(quotient + (2 * remainder > 65535 ? 1 : 0));
}

// A bottom-up buffer of `rows` rows with padding after each row, so that a write beyond a row shows.
struct Buffer {
  Buffer(std::int32_t width, std::int32_t rows, std::int32_t padSamples)
      : width(width), rows(rows), stride(width * 4 + padSamples), samples(static_cast<std::size_t>(stride) * rows) {}
  // Counts rows from the start of memory, so the picture's top row is Row(rows - 1).
  std::uint16_t* Row(std::int32_t memoryRow) { return samples.data() + static_cast<std::size_t>(memoryRow) * stride; }
  // The stride counts samples and the functions under test take bytes: width 5 with 4 samples of
  // padding is 24 samples, or 48 bytes.
  std::ptrdiff_t RowBytes() const { return stride * 2; }

  // The stride has to stay declared before samples: members are initialised in this order, and
  // samples is sized from the stride.
  std::int32_t width, rows, stride;
  std::vector<std::uint16_t> samples;
};

}  // namespace

TEST(Scale16uTo15u, EdgesOfTheRange) {
  struct Case {
    std::uint16_t in, out;
  };
  // The values around the middle and the top are where wrong rounding shows: 32767 scales to about
  // 16383.75 and goes up, 32768 to about 16384.25 and goes down, and 65534 falls just short of
  // 32767.5, so it goes down to 32767.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {32767, 16384}, {32768, 16384}, {65534, 32767}, {65535, 32768}};
  for (const Case& c : cases) {
    std::uint16_t pixel[4] = {c.in, c.in, c.in, c.in};
    ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(pixel, 8, 1, 1, false), 0);
    for (std::uint16_t sample : pixel) EXPECT_EQ(sample, c.out) << "from " << c.in;
  }
}

// Every 16-bit value, laid out in rows of several widths so that both the vector body and the scalar tail of a
// row see every value.
TEST(Scale16uTo15u, EveryValueRoundsToTheNearest15BitValue) {
  for (std::int32_t width : {16384, 7, 3}) {
    // Rounded up so that all 65536 values fit. Width 7 gives 2341 rows, or 65548 samples; the last
    // 12 wrap round to the values 0 to 11.
    const std::int32_t rows = (65536 / 4 + width - 1) / width;
    Buffer buffer(width, rows, 0);
    for (std::size_t i = 0; i < buffer.samples.size(); ++i) buffer.samples[i] = static_cast<std::uint16_t>(i);
    ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(buffer.Row(0), buffer.RowBytes(), width, rows, false), 0);
    for (std::size_t i = 0; i < buffer.samples.size(); ++i) {
      const auto v = static_cast<std::uint16_t>(i);
      ASSERT_EQ(buffer.samples[i], Nearest15(v)) << "value " << v << " at width " << width;
      // The same rounding in one division, adding half the divisor first. The largest sum, 65535 *
      // 32768 + 32767, is 2147483647 and still fits 32 bits.
      ASSERT_EQ(buffer.samples[i], (std::uint32_t{v} * 32768 + 32767) / 65535);
    }
  }
}

TEST(Scale16uTo15u, KeepAlphaLeavesTheFourthSample) {
  std::vector<std::uint16_t> pixels;
  for (int i = 0; i < 5; ++i) pixels.insert(pixels.end(), {65535, 1000, 3, 12345});
  ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(pixels.data(), 40, 5, 1, true), 0);
  // 1000 scales to about 500.008 and 3 to about 1.50002, hence 500 and 2. A scaled alpha would
  // read 6173 instead of 12345.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pixels[4 * i + 0], 32768);
    EXPECT_EQ(pixels[4 * i + 1], 500);
    EXPECT_EQ(pixels[4 * i + 2], 2);
    EXPECT_EQ(pixels[4 * i + 3], 12345);
  }
}

// The plug-in walks bottom-up buffers from the picture's top row, the last row in memory, with a negative row
// step, whole or one row at a time; the padding between rows must stay as it was.
TEST(Scale16uTo15u, NegativeRowStepsWalkBottomUpBuffers) {
  for (bool oneRowAtATime : {false, true}) {
    Buffer buffer(5, 4, 4);
    for (auto& sample : buffer.samples) sample = 65535;
    std::uint16_t* top = buffer.Row(buffer.rows - 1);
    if (oneRowAtATime) {
      // The pointer moves by samples while the step is passed in bytes, hence the stride in one
      // and RowBytes() in the other.
      for (std::int32_t y = 0; y < buffer.rows; ++y)
        ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(top - y * buffer.stride, -buffer.RowBytes(), buffer.width, 1, false), 0);
    } else {
      ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(top, -buffer.RowBytes(), buffer.width, buffer.rows, false), 0);
    }
    // Each row has 24 samples: the 20 of its five pixels become 32768, and the 4 of padding keep
    // 65535.
    for (std::int32_t y = 0; y < buffer.rows; ++y)
      for (std::int32_t s = 0; s < buffer.stride; ++s)
        EXPECT_EQ(buffer.Row(y)[s], s < buffer.width * 4 ? 32768 : 65535) << "row " << y << " sample " << s;
  }
}

TEST(Scale16uTo15u, RefusesBadBuffers) {
  std::uint16_t pixels[16] = {};
  EXPECT_NE(PM_Scale16uBufferTo15uSIMD(nullptr, 32, 4, 1, false), 0);
  EXPECT_NE(PM_Scale16uBufferTo15uSIMD(pixels, 32, -1, 1, false), 0);
  EXPECT_NE(PM_Scale16uBufferTo15uSIMD(pixels, 32, 4, -1, false), 0);
  // Four pixels take 32 bytes, so a step of 16 would make the two rows share samples, and scaling
  // in place would convert those twice.
  EXPECT_NE(PM_Scale16uBufferTo15uSIMD(pixels, -16, 4, 2, false), 0) << "rows that overlap";
  // With a width of 0 no sample is touched, so even a null buffer is accepted.
  EXPECT_EQ(PM_Scale16uBufferTo15uSIMD(nullptr, 0, 0, 5, false), 0) << "nothing to do";
}

TEST(CopyAndSetAlpha, SetsAlphaInPlaceOverNegativeRowSteps) {
  Buffer buffer(9, 3, 4);
  // The largest value is 119 * 7 = 833, so no sample starts out equal to the opaque alpha 65535.
  for (std::size_t i = 0; i < buffer.samples.size(); ++i) buffer.samples[i] = static_cast<std::uint16_t>(i * 7);
  const std::vector<std::uint16_t> before = buffer.samples;
  std::uint16_t* top = buffer.Row(buffer.rows - 1);
  for (std::int32_t y = 0; y < buffer.rows; ++y) {
    std::uint16_t* row = top - y * buffer.stride;
    ASSERT_EQ(PM_CopyAndSetAlpha(row, -buffer.RowBytes(), row, -buffer.RowBytes(), kFormat16u, buffer.width, 1, 1.0f),
              0);
  }
  for (std::size_t i = 0; i < buffer.samples.size(); ++i) {
    const std::size_t s = i % buffer.stride;
    // The width has to be checked as well: sample 39 lies in the padding but also has remainder 3.
    const bool alpha = s < static_cast<std::size_t>(buffer.width) * 4 && s % 4 == 3;
    EXPECT_EQ(buffer.samples[i], alpha ? 65535 : before[i]) << "sample " << i;
  }

  // Then the range scaling makes that alpha the host's opaque 32768.
  ASSERT_EQ(PM_Scale16uBufferTo15uSIMD(top, -buffer.RowBytes(), buffer.width, buffer.rows, false), 0);
  EXPECT_EQ(buffer.Row(0)[3], 32768);
}

TEST(CopyAndSetAlpha, CopiesBetweenBuffersOfDifferentSteps) {
  Buffer source(6, 3, 0);
  Buffer target(6, 3, 8);
  for (std::size_t i = 0; i < source.samples.size(); ++i) source.samples[i] = static_cast<std::uint16_t>(1000 + i);
  ASSERT_EQ(PM_CopyAndSetAlpha(source.Row(0), source.RowBytes(), target.Row(0), target.RowBytes(), kFormat16u, 6, 3,
                               0.5f),
            0);
  // An alpha of 0.5 is 32767.5 on the 16-bit scale and is expected as 32768. The source values end
  // at 1071, so a copied alpha could not pass for it.
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t s = 0; s < 24; ++s)
      EXPECT_EQ(target.Row(y)[s], s % 4 == 3 ? 32768 : source.Row(y)[s]) << y << "," << s;
  EXPECT_EQ(target.Row(0)[24], 0) << "padding untouched";
  EXPECT_EQ(source.Row(0)[3], 1003) << "source untouched";
}

TEST(CopyAndSetAlpha, RefusesBadArguments) {
  std::uint16_t pixels[32] = {};
  EXPECT_NE(PM_CopyAndSetAlpha(pixels, 64, pixels, 64, 0, 8, 1, 1.0f), 0) << "unknown format";
  EXPECT_NE(PM_CopyAndSetAlpha(nullptr, 64, pixels, 64, kFormat16u, 8, 1, 1.0f), 0);
  EXPECT_NE(PM_CopyAndSetAlpha(pixels, 64, nullptr, 64, kFormat16u, 8, 1, 1.0f), 0);
  EXPECT_NE(PM_CopyAndSetAlpha(pixels, 64, pixels, 64, kFormat16u, -8, 1, 1.0f), 0);
  EXPECT_NE(PM_CopyAndSetAlpha(pixels, 16, pixels, 16, kFormat16u, 4, 2, 1.0f), 0) << "rows that overlap";
  EXPECT_NE(PM_CopyAndSetAlpha(pixels, 64, pixels, 64, kFormat16u, 8, 1, std::nanf("")), 0);
  EXPECT_EQ(PM_CopyAndSetAlpha(pixels, 64, pixels, 64, kFormat16u, 0, 1, 1.0f), 0);
  // The buffer began as zeros and most calls asked for alpha 1.0, so a write of alpha would show
  // as 65535.
  for (std::uint16_t sample : pixels) EXPECT_EQ(sample, 0) << "a refused call writes nothing";
}
