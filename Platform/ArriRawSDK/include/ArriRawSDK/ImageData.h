// Where a decoder writes a developed picture: three channel views over memory the caller owns. A view is a
// first sample, a step between pixels (in samples) and a step between rows (in bytes, negative for pictures
// stored bottom-up), so interleaved and planar layouts alike are written in place.
#pragma once

#include <cstddef>

#include "ArriRawSDK/ErrorValue.h"

namespace ArriRaw {

template <typename Sample>
class ChannelDataTpl {
 public:
  ChannelDataTpl() = default;
  ChannelDataTpl(Sample* firstSample, int pixelStepInSamples, std::ptrdiff_t rowStepInBytes)
      : mFirst(firstSample), mPixelStep(pixelStepInSamples), mRowStep(rowStepInBytes) {}

  Sample* firstSample() const { return mFirst; }
  int pixelStep() const { return mPixelStep; }
  std::ptrdiff_t rowStep() const { return mRowStep; }

  // Start of row `row` (0 = the picture's top row).
  Sample* row(int row) const {
    return reinterpret_cast<Sample*>(reinterpret_cast<char*>(mFirst) + static_cast<std::ptrdiff_t>(row) * mRowStep);
  }

 private:
  Sample* mFirst = nullptr;
  int mPixelStep = 0;
  std::ptrdiff_t mRowStep = 0;
};

template <typename Sample>
class RgbImageDataTpl {
 public:
  RgbImageDataTpl() = default;

  ErrorValue map(const ChannelDataTpl<Sample>& red, const ChannelDataTpl<Sample>& green,
                 const ChannelDataTpl<Sample>& blue, int height, int width) {
    if (width <= 0 || height <= 0) {
      return ErrorValue(ErrorCode::InvalidArgument, "image size must be positive");
    }
    for (const ChannelDataTpl<Sample>* channel : {&red, &green, &blue}) {
      if (channel->firstSample() == nullptr) {
        return ErrorValue(ErrorCode::InvalidArgument, "channel view without memory");
      }
      if (channel->pixelStep() <= 0) {
        return ErrorValue(ErrorCode::InvalidArgument, "channel pixel step must be positive");
      }
    }
    mRed = red;
    mGreen = green;
    mBlue = blue;
    mWidth = width;
    mHeight = height;
    return {};
  }

  bool isMapped() const { return mWidth > 0; }
  int width() const { return mWidth; }
  int height() const { return mHeight; }
  const ChannelDataTpl<Sample>& red() const { return mRed; }
  const ChannelDataTpl<Sample>& green() const { return mGreen; }
  const ChannelDataTpl<Sample>& blue() const { return mBlue; }

 private:
  ChannelDataTpl<Sample> mRed, mGreen, mBlue;
  int mWidth = 0;
  int mHeight = 0;
};

}  // namespace ArriRaw
