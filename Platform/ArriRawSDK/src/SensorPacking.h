// Internal: the 12-bit sensor stream, row by row.
#pragma once

#include <cstdint>

namespace ArriRaw::detail {

// Unpacks row `row` of a width-wide image from the packed stream `data` of `dataSize` bytes into `out`
// (width samples). The caller has checked that the stream holds the whole image.
void unpackRow(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
               std::uint16_t* out);

// The same for columns [from, width) of the row only, into out[from] onwards.
void unpackColumns(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
                   std::uint32_t from, std::uint16_t* out);

}  // namespace ArriRaw::detail
