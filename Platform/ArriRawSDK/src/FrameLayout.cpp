/*
 * Checks a frame in memory and reports where its pixel data lies. The checks run from the outside
 * in, so each field is read only after the bytes holding it are known to exist, and the first
 * failure ends the parse.
 */
#include "FrameLayout.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ArriRawSDK/SensorData.h"

namespace ArriRaw::detail {
namespace {

ErrorValue bad(const std::string& what) { return ErrorValue(ErrorCode::InvalidFile, what); }

}  // namespace

// The header is filled before its image fields are checked, so it may hold refused values after an
// error; layout is written only on success.
ErrorValue parseFrame(const void* data, std::uint64_t size, ArriRawMeta::ArriFileHeaderV3& header,
                      FrameLayout& layout) {
  if (data == nullptr || size == 0) return bad("no data");
  if (size < kMinHeaderSize) return bad("file of " + std::to_string(size) + " bytes is shorter than a header");
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (std::memcmp(bytes, "ARRI", 4) != 0) return bad("not an ARRIRAW file (no ARRI signature)");
  std::uint32_t marker = 0, headerSize = 0;
  // Copied bytewise because the caller's buffer need not be aligned for 32-bit reads.
  std::memcpy(&marker, bytes + 4, 4);
  std::memcpy(&headerSize, bytes + 8, 4);
  if (marker != ArriRawMeta::kByteOrderMarker) return bad("byte-order marker is not 0x12345678");
  if (headerSize < kMinHeaderSize) return bad("header size " + std::to_string(headerSize) + " is too small");
  if (headerSize > size) return bad("header size " + std::to_string(headerSize) + " runs past the end of the file");

  std::memset(&header, 0, sizeof(header));
  // A longer header is cut to the struct and a shorter one leaves the zeros set above.
  std::memcpy(&header, bytes, std::min<std::uint64_t>(headerSize, sizeof(header)));

  const std::uint32_t w = header.imageWidth, h = header.imageHeight;
  if (w == 0 || h == 0) return bad("image size " + std::to_string(w) + " x " + std::to_string(h) + " is empty");
  if (w > kMaxImageSide || h > kMaxImageSide) {
    return bad("image size " + std::to_string(w) + " x " + std::to_string(h) + " is beyond any sensor");
  }
  if (w % 2 != 0 || h % 2 != 0) {
    return bad("image size " + std::to_string(w) + " x " + std::to_string(h) + " does not hold whole 2x2 quads");
  }
  if (header.activeImageWidth > w || header.activeImageHeight > h) {
    return bad("active image is larger than the image");
  }
  const std::uint64_t needed = packedSensorDataSize(w, h);
  // Cannot wrap, because headerSize was found to be no larger than size.
  const std::uint64_t available = size - headerSize;
  if (header.imageDataSize < needed) {
    return bad("image data byte count " + std::to_string(header.imageDataSize) + " is less than the " +
               std::to_string(needed) + " bytes the image size needs");
  }
  // The declared count may exceed what the pixels need, but not what the buffer holds.
  if (header.imageDataSize > available) {
    return bad("image data byte count " + std::to_string(header.imageDataSize) + " runs past the end of the file");
  }
  layout.width = w;
  layout.height = h;
  layout.dataOffset = headerSize;
  layout.dataSize = header.imageDataSize;
  return {};
}

}  // namespace ArriRaw::detail
