// Host frames (bottom-up B, g, r, x, 32768 for full scale) into the planar Y'CbCr that movie encoders take:
// Rec 709 matrix, video range, 8 or 10 bits, 4:2:2 (horizontal pairs averaged) or 4:4:4. Fixed-point, so
// every pixel is rounded once, and split into row bands on the process's CPU-bound pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostFrame.h"

namespace osprane {

enum class ChromaLayout { k422, k444 };

struct YcbcrPlanes {
  std::uint8_t* data[3];     // Y', Cb, Cr
  std::ptrdiff_t stride[3];  // bytes from one row to the next
  int bitDepth;              // 8 (one byte a sample) or 10 (two bytes, machine order)
  ChromaLayout layout;
};

// Converts the whole picture; `out` has the picture's width and height.
void ConvertToYcbcr(const HostPixels& in, const YcbcrPlanes& out);
// The same on the calling thread alone, for callers that convert several pictures side by side.
void ConvertToYcbcrOnThisThread(const HostPixels& in, const YcbcrPlanes& out);

// The code values of one full-range RGB pixel (each 0 to 1), for checks against the fixed-point road.
struct YcbcrCodes {
  double y, cb, cr;
};
YcbcrCodes Rec709Codes(double r, double g, double b, int bitDepth);

}  // namespace osprane
