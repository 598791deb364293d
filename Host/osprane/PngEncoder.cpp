/*
 * Builds a whole PNG file in memory from 16-bit RGB samples. Each row is turned into big-endian
 * bytes, filtered against the unfiltered row above it and appended to one buffer. That buffer is
 * compressed as a single zlib stream and wrapped in checksummed chunks. stb_image_write supplies
 * only the compression; filtering and chunk layout are done here. Pictures that cannot be encoded
 * and failed compression end in std::runtime_error, so no partial file is returned.
 */
#include "PngEncoder.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace osprane {
namespace {

constexpr int kBytesPerPixel = 6;  // three big-endian 16-bit samples
constexpr int kCompressionQuality = 5;

// The inversions on entry and exit cancel between calls, so passing an earlier result as `crc`
// continues the checksum over further bytes.
std::uint32_t Crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, as PNG requires: 1920 is stored as 0, 0, 7, 128.
void PutWord(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data. An empty chunk
// therefore still has a checksum over its four type bytes.
void PutChunk(std::vector<unsigned char>& out, std::string_view type, const unsigned char* data, std::size_t size) {
  PutWord(out, static_cast<std::uint32_t>(size));
  // An index rather than a pointer, because the insertions may reallocate `out`.
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data, data + size);
  PutWord(out, Crc32(out.data() + start, out.size() - start));
}

// Picks the neighbour nearest to a + b - c. With 10, 20 and 12 the estimate is 18, so 20 is taken.
// Ties must go to a, then b, then c, since a decoder repeats the same choice.
unsigned char Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  return static_cast<unsigned char>(pb <= pc ? b : c);
}

// One filtered row: the filter that leaves the smallest sum of magnitudes, the usual guess at what
// compresses best. `above` is null for the first row.
void FilterRow(const unsigned char* row, const unsigned char* above, std::size_t size, unsigned char* out,
               std::vector<unsigned char>& trial) {
  long best = LONG_MAX;
  for (unsigned char filter = 0; filter < 5; ++filter) {
    for (std::size_t i = 0; i < size; ++i) {
      // The neighbour is the same byte of the previous pixel, six bytes back; positions outside
      // the picture count as 0.
      const int left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
      const int up = above != nullptr ? above[i] : 0;
      const int upLeft = above != nullptr && i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = Paeth(left, up, upLeft); break;
        default: break;
      }
      // The difference wraps modulo 256 and the decoder's addition wraps back: 3 - 250 is stored
      // as 9, and 250 + 9 gives 3 again.
      trial[i] = static_cast<unsigned char>(row[i] - predicted);
    }
    long cost = 0;
    // Read as signed, so a stored 255 costs 1, being a step of -1.
    for (std::size_t i = 0; i < size; ++i) cost += std::abs(static_cast<signed char>(trial[i]));
    // Strictly less, so the lowest filter number wins a tie; filter 0 always sets the first
    // result.
    if (cost < best) {
      best = cost;
      out[0] = filter;
      std::memcpy(out + 1, trial.data(), size);
    }
  }
}

}  // namespace

std::vector<unsigned char> EncodePng16(const RgbImage& image) {
  const std::size_t rowBytes = std::size_t{image.width} * kBytesPerPixel;
  // Each row carries one extra leading byte, its filter number.
  const std::size_t filteredSize = (rowBytes + 1) * image.height;
  // The INT_MAX limit is there because the compressor takes and returns lengths as int.
  if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF ||
      filteredSize > static_cast<std::size_t>(INT_MAX) ||
      image.samples.size() < std::size_t{image.width} * image.height * 3) {
    throw std::runtime_error("a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                             " picture cannot be written as PNG in this build");
  }
  std::vector<unsigned char> filtered(filteredSize);
  // Two buffers take turns, because filters predict from the raw bytes of the row above. For y = 3
  // the row goes into rows[1] while rows[0] still holds row 2.
  std::vector<unsigned char> rows[2] = {std::vector<unsigned char>(rowBytes), std::vector<unsigned char>(rowBytes)};
  std::vector<unsigned char> trial(rowBytes);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::vector<unsigned char>& row = rows[y % 2];
    const std::uint16_t* in = image.Row(y);
    for (std::size_t i = 0; i < std::size_t{image.width} * 3; ++i) {
      row[2 * i] = static_cast<unsigned char>(in[i] >> 8);
      row[2 * i + 1] = static_cast<unsigned char>(in[i] & 0xFF);
    }
    FilterRow(row.data(), y > 0 ? rows[(y + 1) % 2].data() : nullptr, rowBytes, &filtered[y * (rowBytes + 1)], trial);
  }

  int compressedSize = 0;
  // stb allocates the result with malloc, hence std::free as the deleter.
  const std::unique_ptr<unsigned char, decltype(&std::free)> compressed(
      stbi_zlib_compress(filtered.data(), static_cast<int>(filtered.size()), &compressedSize, kCompressionQuality),
      &std::free);
  if (!compressed) throw std::runtime_error("out of memory while compressing a PNG picture");

  std::vector<unsigned char> png = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  std::vector<unsigned char> header;
  PutWord(header, image.width);
  PutWord(header, image.height);
  header.insert(header.end(), {16, 2, 0, 0, 0});  // 16 bits, RGB, deflate, adaptive filters, not interlaced
  PutChunk(png, "IHDR", header.data(), header.size());
  // The length came back as a non-negative int, so it fits a PNG chunk's 31-bit limit and one IDAT
  // is enough.
  PutChunk(png, "IDAT", compressed.get(), static_cast<std::size_t>(compressedSize));
  PutChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace osprane
