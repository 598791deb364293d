// Proxy sizes: a picture fitted inside a box, keeping its aspect, with a Lanczos filter (three lobes, widened by
// the scale when shrinking) over the rows in bands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "HostPicture.h"

namespace osprane {

struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// "WxH" with both from 2 to 16384; nothing for another text.
std::optional<PictureSize> ParsePictureSize(const std::string& text);

// The largest size of `picture`'s aspect inside `box` (each side at least 1, rounded to the nearest pixel).
PictureSize FitInside(PictureSize picture, PictureSize box);

// `in` resized to `size` into `out`.
void ResizePicture(const HostPixels& in, PictureSize size, HostPicture& out);

// `in` in the middle of a black picture of `size` (letterboxed or pillarboxed); `in` fits inside it.
void Letterbox(const HostPicture& in, PictureSize size, HostPicture& out);

}  // namespace osprane
