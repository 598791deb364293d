// Developing a frame file the way the plug-in does: three views over interleaved B, g, r, x pixels, bottom-up
// (negative row step), then read back top-down for the checks.
#pragma once

#include <cstdint>
#include <vector>

#include <ArriRawSDK/ArriRaw.h>

namespace ArriRawTest {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> rgb;  // top-down, 3 samples per pixel

  const std::uint16_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  // Channel value in [0, 1].
  double value(int x, int y, int c) const { return at(x, y)[c] / 65535.0; }
  // Mean of a channel over a square of side 2r+1 around (x, y), in [0, 1].
  double mean(int x, int y, int r, int c) const;
};

// Develops `file` with `decoder` (already set up) into a bottom-up BGRx buffer; fails the test on error.
Picture developBottomUp(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file);
// The same into a top-down BGRx buffer (positive row step).
Picture developTopDown(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file);

// Settings taken from the file's own header, at full (divisor 1) or half (divisor 2) size.
ArriRaw::ArriRawDecoderSettings recordedSettings(const std::vector<std::uint8_t>& file, int divisor = 1);

// Size the decoder delivers for `file`.
void finalSize(ArriRaw::ArriRawImageDecoder& decoder, const std::vector<std::uint8_t>& file, int& w, int& h);

}  // namespace ArriRawTest
