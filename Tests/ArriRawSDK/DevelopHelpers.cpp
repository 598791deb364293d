/*
 * Develops a frame in memory for the tests: it asks the decoder for the delivered size, maps three
 * channel views onto one interleaved 16-bit buffer, decodes into it and copies the result to a
 * top-down RGB picture. Both row directions share one routine and differ in the start address and
 * the sign of the row step. The decoder must be set up first, for which recordedSettings supplies
 * settings from the file's header.
 */
#include "DevelopHelpers.h"

#include <gtest/gtest.h>

namespace ArriRawTest {

// Coordinates are not checked, so the whole square must lie inside the picture. A radius of 1
// averages 9 samples.
double Picture::mean(int x, int y, int r, int c) const {
  double sum = 0;
  int n = 0;
  for (int j = y - r; j <= y + r; ++j) {
    for (int i = x - r; i <= x + r; ++i) {
      sum += value(i, j, c);
      ++n;
    }
  }
  return sum / n;
}

void finalSize(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file, int& w, int& h) {
  ArriRaw::RawImageMetadata metadata;
  ASSERT_FALSE(decoder.read(metadata, file.data(), file.size()).isError());
  ArriRaw::ArriRawDecoderSettings s;
  (void)decoder.getSetup(s);
  // The decoder expects dimensions already scaled, so a 192 by 108 frame at divisor 2 is passed as
  // 96 by 54.
  const int d = s.effectiveScaleDivisor();
  ASSERT_FALSE(decoder
                   .getFinalDimensions(static_cast<int>(metadata.arriFileHeader().imageWidth) / d,
                                       static_cast<int>(metadata.arriFileHeader().imageHeight) / d, w, h)
                   .isError());
}

namespace {

Picture develop(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file, bool bottomUp) {
  Picture p;
  finalSize(decoder, file, p.width, p.height);
  // A pixel takes four 16-bit samples, 8 bytes, and 16 bytes of padding follow: 192 pixels make
  // rows of 1552 bytes, or 776 samples.
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(p.width) * 8 + 16;  // padded rows, as hosts do
  std::vector<std::uint16_t> buffer(static_cast<std::size_t>(rowBytes / 2) * p.height, 0xABCD);
  auto* base = reinterpret_cast<unsigned char*>(buffer.data());
  // In a bottom-up buffer the picture's top row is the last in memory, so the views start there
  // and step backwards.
  unsigned char* top = bottomUp ? base + (p.height - 1) * rowBytes : base;
  const std::ptrdiff_t step = bottomUp ? -rowBytes : rowBytes;
  // The pixel step of 4 counts samples, while the offsets and the row step count bytes: red sits 4
  // bytes in, at sample 2 of each pixel.
  ArriRaw::ChannelDataTpl<unsigned short> red(reinterpret_cast<unsigned short*>(top + 4), 4, step);
  ArriRaw::ChannelDataTpl<unsigned short> green(reinterpret_cast<unsigned short*>(top + 2), 4, step);
  ArriRaw::ChannelDataTpl<unsigned short> blue(reinterpret_cast<unsigned short*>(top), 4, step);
  ArriRaw::RgbImageDataTpl<unsigned short> image;
  EXPECT_FALSE(image.map(red, green, blue, p.height, p.width).isError());
  const ArriRaw::ErrorValue e = decoder.read(image, file.data(), file.size());
  EXPECT_FALSE(e.isError()) << e.message();
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(top + y * step);
    for (int x = 0; x < p.width; ++x) {
      std::uint16_t* out = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
      out[0] = row[x * 4 + 2];
      out[1] = row[x * 4 + 1];
      out[2] = row[x * 4 + 0];
      // The fourth sample and the row padding belong to the host: untouched.
      EXPECT_EQ(row[x * 4 + 3], 0xABCD);
    }
    EXPECT_EQ(row[p.width * 4], 0xABCD);
  }
  return p;
}

}  // namespace

Picture developBottomUp(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file) {
  return develop(decoder, file, true);
}

Picture developTopDown(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file) {
  return develop(decoder, file, false);
}

ArriRaw::ArriRawDecoderSettings recordedSettings(const std::vector<std::uint8_t>& file, int divisor) {
  ArriRaw::ArriRawImageDecoder parser;
  ArriRaw::RawImageMetadata metadata;
  EXPECT_FALSE(parser.read(metadata, file.data(), file.size()).isError());
  ArriRaw::ArriRawDecoderSettings s;
  EXPECT_FALSE(s.setFromFileHeader(metadata).isError());
  // Any other divisor leaves the size settings as the header gave them.
  if (divisor == 2) {
    (void)s.setProxyMode(true);
    (void)s.setProxyFactor(2);
  }
  return s;
}

}  // namespace ArriRawTest
