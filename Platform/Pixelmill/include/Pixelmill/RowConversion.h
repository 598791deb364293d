// Conversions over rows of interleaved pixels, in place or from one buffer into another. Row byte counts are
// signed: a negative count walks a bottom-up buffer from its top row, row 0 being the first row given.
#pragma once

#include <cstddef>
#include <cstdint>

// Results: 0 is success.
inline constexpr std::int32_t kPMNoError = 0;
inline constexpr std::int32_t kPMBadArgument = 1;  // null buffer, negative size, overlapping rows
inline constexpr std::int32_t kPMUnsupportedFormat = 2;

// Copies `rows` rows of `width` pixels from `src` to `dst` and sets every pixel's alpha to `alpha` (0 to 1; the
// largest sample value of the format is opaque, 65535 for 16-bit samples). Formats: 132 (four 16-bit samples,
// alpha last). With src == dst and equal row byte counts the alpha is set in place; otherwise the two must not
// overlap. For more than one row, |row bytes| must hold a whole row of each buffer.
std::int32_t PM_CopyAndSetAlpha(const void* src, std::ptrdiff_t srcRowBytes, void* dst, std::ptrdiff_t dstRowBytes,
                                std::uint32_t format, std::int32_t width, std::int32_t rows, float alpha);

// Rescales pixels of four 16-bit samples from the full 16-bit range (0 to 65535) to the host's 15-bit range
// (0 to 32768), in place, to the nearest value: v15 = (v16 × 32768 + 32767) / 65535, which for 16-bit input is
// exactly (v16 + 1) / 2 rounded down. Full-range opaque alpha (65535) becomes 32768. With `keepAlpha` the fourth
// sample of each pixel is left as it is.
std::int32_t PM_Scale16uBufferTo15uSIMD(void* buffer, std::ptrdiff_t rowBytes, std::int32_t width, std::int32_t rows,
                                        bool keepAlpha);
