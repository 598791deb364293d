// Picture files: 16-bit PNG and TIFF, half-float OpenEXR. Each is written under a temporary name in the
// target's folder and renamed when complete, so no half-written picture ever carries the final name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "RgbImage.h"

namespace osprane {

enum class ImageFormat { kPng, kTiff, kExr };

// "png", "tiff" or "exr"; nothing for any other name.
std::optional<ImageFormat> ImageFormatNamed(std::string_view name);
std::string_view ImageFormatExtension(ImageFormat format);
// Whether this build has a writer for the format.
bool ImageFormatAvailable(ImageFormat format);

// Writes `image` to `path`. Throws std::runtime_error saying what failed; the temporary file is removed then.
void WriteImage(ImageFormat format, const RgbImage& image, const std::filesystem::path& path);

}  // namespace osprane
