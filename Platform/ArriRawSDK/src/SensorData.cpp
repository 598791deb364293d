/*
 * Converts between arrays of 16-bit samples and the packed 12-bit sensor stream, where the two
 * samples of a pair are swapped and bits fill 32-bit words from the top down. Packing sends the
 * image in stream order through one 64-bit accumulator. Unpacking parses the frame for its
 * dimensions and data position, then finds a row's bits from its number alone. No state is kept
 * between calls, so rows can be unpacked in any order.
 */
#include "ArriRawSDK/SensorData.h"

#include <cstring>
#include <limits>
#include <string>

#include "FrameLayout.h"
#include "SensorPacking.h"

namespace ArriRaw {
namespace {

// Copied with memcpy because p need not be aligned for a 32-bit read.
inline std::uint32_t loadWord(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;  // little-endian machines only, as the file
}

inline void storeWord(unsigned char* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

// Position of sample s (image order) in the stream: pairs are stored odd column first.
inline std::uint64_t streamIndex(std::uint64_t s) { return s ^ 1u; }

}  // namespace

namespace detail {

void unpackRow(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
               std::uint16_t* out) {
  unpackColumns(data, dataSize, width, row, 0, out);
}

void unpackColumns(const unsigned char* data, std::uint64_t dataSize, std::uint32_t width, std::uint32_t row,
                   std::uint32_t from, std::uint16_t* out) {
  // Rows follow one another without padding, so one may start inside a word: at width 4, row 1
  // starts at bit 48, halfway through word 1.
  const std::uint64_t first = static_cast<std::uint64_t>(row) * width;
  std::uint32_t x = from;
  // Only a start on a multiple of eight samples falls on a word boundary with a whole group ahead;
  // any other start leaves the entire row to the loop below, which also takes the last width % 8
  // columns.
  if ((first + from) % 8 == 0) {
    // Eight samples fill exactly three words.
    const unsigned char* p = data + (first + from) / 8 * 12;
    for (; x + 8 <= width; x += 8, p += 12) {
      const std::uint32_t a = loadWord(p), b = loadWord(p + 4), c = loadWord(p + 8);
      out[x + 1] = static_cast<std::uint16_t>(a >> 20);
      out[x + 0] = static_cast<std::uint16_t>((a >> 8) & 0xFFF);
      out[x + 3] = static_cast<std::uint16_t>(((a & 0xFF) << 4) | (b >> 28));
      out[x + 2] = static_cast<std::uint16_t>((b >> 16) & 0xFFF);
      out[x + 5] = static_cast<std::uint16_t>((b >> 4) & 0xFFF);
      out[x + 4] = static_cast<std::uint16_t>(((b & 0xF) << 8) | (c >> 24));
      out[x + 7] = static_cast<std::uint16_t>((c >> 12) & 0xFFF);
      out[x + 6] = static_cast<std::uint16_t>(c & 0xFFF);
    }
  }
  const std::uint64_t words = dataSize / 4;
  for (; x < width; ++x) {
    // Sample 2 has stream index 3, so bit 36: word 1, shift 4.
    const std::uint64_t bit = streamIndex(first + x) * 12;
    const std::uint64_t word = bit / 32;
    const unsigned shift = static_cast<unsigned>(bit % 32);
    std::uint64_t both = static_cast<std::uint64_t>(loadWord(data + word * 4)) << 32;
    // A sample may straddle two words, but the stream's last word has no successor to read.
    if (word + 1 < words) both |= loadWord(data + word * 4 + 4);
    out[x] = static_cast<std::uint16_t>((both >> (64 - 12 - shift)) & 0xFFF);
  }
}

}  // namespace detail

std::uint64_t packedSensorDataSize(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t samples = static_cast<std::uint64_t>(width) * height;
  if (samples > std::numeric_limits<std::uint64_t>::max() / 12) return 0;
  // Rounded up to whole words: 2 samples are 24 bits and take 4 bytes, 4 samples are 48 bits and
  // take 8.
  return (samples * 12 + 31) / 32 * 4;
}

ErrorValue packSensorData(const std::uint16_t* samples, std::uint32_t width, std::uint32_t height, void* out,
                          std::uint64_t outSize) {
  if (samples == nullptr || out == nullptr) return ErrorValue(ErrorCode::InvalidArgument, "null buffer");
  // With an odd count the pair swap would read past the end: for 3 samples, t = 2 maps to index 3.
  if (width % 2 != 0) return ErrorValue(ErrorCode::InvalidArgument, "width must be even");
  const std::uint64_t needed = packedSensorDataSize(width, height);
  if (outSize < needed) return ErrorValue(ErrorCode::InvalidArgument, "output buffer too small");
  auto* bytes = static_cast<unsigned char*>(out);
  std::memset(bytes, 0, needed);
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  std::uint64_t accumulator = 0;  // bits not yet stored, most significant first
  unsigned bits = 0;
  std::uint64_t wordIndex = 0;
  for (std::uint64_t t = 0; t < count; ++t) {
    accumulator = (accumulator << 12) | (samples[streamIndex(t)] & 0xFFFu);
    bits += 12;
    // At most 28 bits are left over from before, so there are at most 40 here and one store per
    // sample is enough.
    if (bits >= 32) {
      bits -= 32;
      storeWord(bytes + wordIndex++ * 4, static_cast<std::uint32_t>(accumulator >> bits));
      accumulator &= (std::uint64_t{1} << bits) - 1;
    }
  }
  // The tail moves to the top of its word, zeros below: 24 bits shift up by 8. When the count is a
  // multiple of eight nothing remains, and a store would land past the needed size.
  if (bits > 0) storeWord(bytes + wordIndex * 4, static_cast<std::uint32_t>(accumulator << (32 - bits)));
  return {};
}

ErrorValue unpackSensorData(const void* fileData, std::uint64_t fileSize, std::uint16_t* samples,
                            std::uint64_t sampleCount) {
  ArriRawMeta::ArriFileHeaderV3 header;
  detail::FrameLayout layout;
  if (ErrorValue e = detail::parseFrame(fileData, fileSize, header, layout); e.isError()) return e;
  // The size comes from the parsed frame, so this can only be checked now; sampleCount counts
  // values, not bytes.
  if (samples == nullptr || sampleCount < static_cast<std::uint64_t>(layout.width) * layout.height) {
    return ErrorValue(ErrorCode::InvalidArgument, "sample buffer holds fewer than " + std::to_string(layout.width) +
                                                      " x " + std::to_string(layout.height) + " values");
  }
  const auto* stream = static_cast<const unsigned char*>(fileData) + layout.dataOffset;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    detail::unpackRow(stream, layout.dataSize, layout.width, y, samples + static_cast<std::uint64_t>(y) * layout.width);
  }
  return {};
}

}  // namespace ArriRaw
