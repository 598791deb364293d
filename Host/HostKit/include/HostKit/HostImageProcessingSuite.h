// The host's image processing suite: the one conversion plug-ins ask of it, decoded 16-bit frames into 8-bit
// preview buffers.
#pragma once

#include <cstdint>

#include <ImporterAPI/ImageProcessingSuite.h>

namespace HostKit {

// Offers "Vantrel Image Processing Suite", version 2, through the suite service.
void InstallImageProcessingSuite();

const ImporterAPI::ImageProcessingSuite2* ImageProcessingSuite();

// How many decoded frames have been converted into preview buffers so far: a dialog's preview shows a new
// frame only through this conversion.
std::uint64_t PreviewConversions();

// One 15-bit sample (0 to 32768) as an 8-bit one (0 to 255), to the nearest value.
constexpr std::uint8_t Sample15uTo8u(std::uint16_t value) {
  const std::uint32_t scaled = (std::uint32_t{value} * 255u + 16384u) >> 15;
  return static_cast<std::uint8_t>(scaled > 255u ? 255u : scaled);
}

}  // namespace HostKit
