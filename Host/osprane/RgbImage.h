// An ordinary picture: rows top-down, three 16-bit samples per pixel in the order red, green, blue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace osprane {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples;  // width × height × 3

  const std::uint16_t* Row(std::uint32_t y) const { return samples.data() + std::size_t{y} * width * 3; }
  std::uint16_t* Row(std::uint32_t y) { return samples.data() + std::size_t{y} * width * 3; }
};

}  // namespace osprane
