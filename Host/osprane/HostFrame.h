// A frame buffer that an importer handed to the host, held until the host releases it through the VPix suite.
#pragma once

#include <cstdint>

#include <ImporterAPI/VPixSuites.h>

#include "RgbImage.h"

namespace osprane {

// The host's 15-bit sample range: 32768 stands for full scale.
inline constexpr std::uint32_t kHostSampleOne = 32768;

// A host sample as a full-range 16-bit one.
constexpr std::uint16_t HostSampleTo16(std::uint16_t value) {
  const std::uint32_t scaled = (std::uint32_t{value} * 65535 + kHostSampleOne / 2) / kHostSampleOne;
  return static_cast<std::uint16_t>(scaled > 65535 ? 65535 : scaled);
}

// Where a frame buffer's pixels are: rows of B, g, r, x 16-bit samples, the first row in memory the
// picture's bottom row.
struct HostPixels {
  const char* first;
  std::int64_t rowBytes;
  std::int32_t width;
  std::int32_t height;

  const std::uint16_t* Row(std::int32_t y) const {  // y counted from the top
    return reinterpret_cast<const std::uint16_t*>(first + (height - 1 - y) * rowBytes);
  }
};

// The picture top-down as RGB in the full 16-bit range.
RgbImage ToRgb(const HostPixels& pixels);

class HostFrame {
 public:
  // Takes over `handle` (may be null). Throws std::runtime_error when the VPix suite is not offered.
  explicit HostFrame(ImporterAPI::VPixHandle handle);
  ~HostFrame();
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;

  ImporterAPI::VPixHandle Handle() const { return mHandle; }
  std::int32_t Width() const;
  std::int32_t Height() const;

  // Throws std::runtime_error when the buffer cannot be addressed or holds no picture.
  HostPixels Pixels() const;

  // The picture top-down as RGB in the full 16-bit range, from the buffer's bottom-up B, g, r, x pixels.
  // Throws std::runtime_error when the buffer cannot be addressed.
  RgbImage ToRgb() const;

 private:
  const ImporterAPI::VPixSuite1* mSuite;
  ImporterAPI::VPixHandle mHandle;
};

}  // namespace osprane
