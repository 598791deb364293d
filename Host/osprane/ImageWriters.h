// Picture files: 16-bit PNG and TIFF, half-float OpenEXR. Each is written under a temporary name in the
// target's folder and renamed when complete, so no half-written picture ever carries the final name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "FrameRate.h"
#include "PictureColour.h"
#include "RgbImage.h"

namespace osprane {

enum class ImageFormat { kPng, kTiff, kExr };

// "png", "tiff" or "exr"; nothing for any other name.
std::optional<ImageFormat> ImageFormatNamed(std::string_view name);
std::string_view ImageFormatExtension(ImageFormat format);
// Whether this build has a writer for the format.
bool ImageFormatAvailable(ImageFormat format);

// What a picture says of itself beside its pixels, in the format's own tags.
struct PictureTags {
  std::string clipName;
  // This frame's timecode, "HH:MM:SS:FF" (';' before the frames for drop-frame); empty for none.
  std::string timecode;
  std::optional<ExactRate> rate;
  int exposureIndex = 0;
  // A display picture's colour space in words ("ARRI Log C3 (EI 800), ALEXA Wide Gamut"), and its primaries
  // where the format can say them.
  std::string colourSpace;
  std::optional<Chromaticities> chromaticities;
};

// A picture complete under its temporary name, waiting for its final one. Dropped without Commit, it removes
// the temporary file, so nothing half done keeps a name a reader would take for a picture.
class WrittenPicture {
 public:
  WrittenPicture() = default;
  WrittenPicture(std::filesystem::path partial, std::filesystem::path target);
  ~WrittenPicture();
  WrittenPicture(WrittenPicture&& other) noexcept;
  WrittenPicture& operator=(WrittenPicture&& other) noexcept;
  WrittenPicture(const WrittenPicture&) = delete;
  WrittenPicture& operator=(const WrittenPicture&) = delete;

  // Gives the picture its final name. Throws std::runtime_error when the rename fails (the temporary file is
  // removed then).
  void Commit();

 private:
  void Discard() noexcept;
  std::filesystem::path mPartial, mTarget;
};

// Writes `image` for `path` under the temporary name. Throws std::runtime_error saying what failed; the
// temporary file is removed then.
[[nodiscard]] WrittenPicture WriteImageUncommitted(ImageFormat format, const RgbImage& image,
                                                   const std::filesystem::path& path, const PictureTags& tags = {});

// Writes scene-linear light as an OpenEXR file for `path` under the temporary name, with the standard
// attributes chromaticities, timeCode, framesPerSecond and isoSpeed and the clip name as "clipName". ACES
// pictures are ACES image containers (SMPTE ST 2065-4: PIZ, the ACES chromaticities, the container flag).
// Throws std::runtime_error as above.
[[nodiscard]] WrittenPicture WriteExrUncommitted(const HalfPicture& picture, SceneGamut gamut, const PictureTags& tags,
                                                 const std::filesystem::path& path);

// Writes `image` to `path`: written under the temporary name, then renamed. Throws as above.
void WriteImage(ImageFormat format, const RgbImage& image, const std::filesystem::path& path);

}  // namespace osprane
