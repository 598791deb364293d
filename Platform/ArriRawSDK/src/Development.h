// Internal: developing rows of a frame, full size (edge-directed demosaic) or half size (one pixel per 2×2
// quad), straight into the caller's channel views.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ArriRawSDK/ImageData.h"
#include "RowKernels.h"
#include "TransferCurve.h"

namespace ArriRaw::detail {

// The sensor's noise in the demosaic's domain for samples balanced by `gains` (scene-linear light per unit of
// the sensor's signal, white at 1).
SensorNoise sensorNoise(const std::array<double, 3>& gains);

struct Development {
  const unsigned char* stream = nullptr;  // packed sensor data
  std::uint64_t streamSize = 0;
  int sensorWidth = 0;
  int sensorHeight = 0;
  float black = 0.0f;
  float gain[3] = {1, 1, 1};  // per filter colour: scene-linear per sensor code above black
  SensorNoise noise;          // of the balanced, companded samples
  float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const TransferCurve* curve = nullptr;
  bool halfSize = false;
  // Output size and the position of its top-left pixel in the developed (full or half size) image.
  int outWidth = 0;
  int outHeight = 0;
  int offsetX = 0;
  int offsetY = 0;
  ChannelDataTpl<unsigned short> red, green, blue;

  std::size_t scratchBytes() const;
  // How large the noise of the frame's green samples is against `noise` (0 … 1): the lowest fifth of a
  // high-pass of green over a fixed set of sensor rows, each value against the noise expected at its level, over
  // what a pure noise gives there (texture and edges only raise it). Counted on the shared pool on at most
  // `slots` threads, each in its own `slotBytes` (at least scratchBytes()) of `scratch`; the same for every
  // output window and thread count.
  float measuredNoiseShare(void* scratch, std::size_t slotBytes, int slots) const;
  // Develops output rows [rowBegin, rowEnd) using `scratch` (scratchBytes(), 64-byte aligned).
  void developRows(int rowBegin, int rowEnd, void* scratch) const;

 private:
  void developFullRows(int rowBegin, int rowEnd, void* scratch) const;
  void developHalfRows(int rowBegin, int rowEnd, void* scratch) const;
  // Unpacks, balances and pads one sensor row into `out`, and the same split by column into `even` and `odd`,
  // companded; and split by column in linear light.
  void loadSensorRow(int row, std::uint16_t* codes, float* out, float* even, float* odd, float* linearEven,
                     float* linearOdd) const;
  Encoder encoder() const;
  CodeSink sink(int outRow) const;
};

}  // namespace ArriRaw::detail
