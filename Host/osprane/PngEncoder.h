// 16-bit RGB PNG files from a header-only deflate (stb_image_write), for builds without libpng: stb's own PNG
// writer stops at 8 bits, so the rows, filters and chunks are laid out here and stb only compresses.
#pragma once

#include <vector>

#include "RgbImage.h"

namespace osprane {

// The whole PNG file. Throws std::runtime_error when the picture is too large for the compressor.
std::vector<unsigned char> EncodePng16(const RgbImage& image);

}  // namespace osprane
