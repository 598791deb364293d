// Video frames: pixel memory with its geometry, shared by reference between frames, their sub-frames and the
// VPix handles the host hands around. A frame lives until the last of them lets go (std::shared_ptr, so that
// the counts are atomic and any thread may drop the last one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ImporterAPI/VPixRecord.h"
#include "zilmediatypes/PixelAspectRatio.h"
#include "zilmediatypes/PixelFormat.h"

namespace FK {

// The frame buffer record under the library's own names; the host interface defines it.
using VPixRecord = ImporterAPI::VPixBufferRec;
using VPixHandle = ImporterAPI::VPixHandle;

// Results: 0 is success, failures are negative.
inline constexpr std::int32_t kFKNoError = 0;
inline constexpr std::int32_t kFKBadArgument = -1;   // zero or negative size, unknown format, null frame
inline constexpr std::int32_t kFKSizeTooLarge = -2;  // a row or the whole frame does not fit the record
inline constexpr std::int32_t kFKOutOfMemory = -3;
inline constexpr std::int32_t kFKRectOutsideFrame = -4;

// Rows of every frame start on this boundary.
inline constexpr std::int32_t kRowAlignment = 16;

// A rectangle in picture coordinates: top is the picture's top row, right and bottom are exclusive.
struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class Framekeep {
 public:
  std::int32_t GetWidth() const { return mWidth; }
  std::int32_t GetHeight() const { return mHeight; }
  std::int32_t GetRowBytes() const { return mRowBytes; }
  zilmediatypes::BEPixelFormat GetPixelFormat() const { return mPixelFormat; }
  zilmediatypes::PixelAspectRatio GetPixelAspectRatio() const { return mPixelAspectRatio; }
  // The first row in memory, which is the picture's bottom row; memory row y starts at base + y × row bytes.
  void* GetBaseAddress() const { return mBase; }
  // The picture's row y (0 = top) in memory.
  void* GetPictureRow(std::int32_t y) const;
  // The bytes of the pixel memory this frame keeps alive: its own, or for a sub-frame its parent's whole
  // picture, which lives as long as the sub-frame does.
  std::size_t GetStorageBytes() const { return mStorageBytes; }

  // Made only through CreateFramekeep and CreateVideoSubFrame.
  struct Private;
  Framekeep(const Private&, std::shared_ptr<void> storage, std::size_t storageBytes, unsigned char* base,
            std::int32_t width, std::int32_t height, std::int32_t rowBytes, zilmediatypes::BEPixelFormat format,
            zilmediatypes::PixelAspectRatio aspect);

 private:
  std::shared_ptr<void> mStorage;  // shared with every sub-frame over the same pixels
  std::size_t mStorageBytes;
  unsigned char* mBase;
  std::int32_t mWidth;
  std::int32_t mHeight;
  std::int32_t mRowBytes;
  zilmediatypes::BEPixelFormat mPixelFormat;
  zilmediatypes::PixelAspectRatio mPixelAspectRatio;
};

using FramekeepPtr = std::shared_ptr<Framekeep>;

// A new frame of width × height pixels of a back-end format, rows 16-byte aligned, stored bottom-up.
// `clearPixels` fills the pixels with zero bytes (otherwise their content is undefined). The pixel memory
// always comes from the process-wide memory recycler, which suits frames made and dropped at a steady rate;
// `recycledMemory` is accepted for callers that ask for that explicitly and changes nothing.
// On failure `frame` is emptied.
std::int32_t CreateFramekeep(FramekeepPtr& frame, zilmediatypes::BEPixelFormat pixelFormat, std::int32_t width,
                             std::int32_t height, zilmediatypes::PixelAspectRatio pixelAspectRatio, bool clearPixels,
                             bool /*recycledMemory*/);

// A frame over the rectangle `rect` of `parent`'s picture, sharing its pixels (nothing is copied) and keeping
// them alive. The rectangle must be non-empty and lie within the parent; otherwise kFKRectOutsideFrame.
std::int32_t CreateVideoSubFrame(FramekeepPtr& sub, const FramekeepPtr& parent, const Rect& rect);

// A VPix handle over the frame, holding a reference to it; bounds (0, 0, width, height). Null on failure.
VPixHandle NewVPixFromFramekeep(const FramekeepPtr& frame);
// Ends a handle made by NewVPixFromFramekeep and drops its frame reference. Null is ignored.
std::int32_t DisposeVPixFromFramekeep(VPixHandle handle);

// Handles made by NewVPixFromFramekeep and not yet disposed of, in the process (for leak checks in tests).
std::int64_t LiveVPixHandles();

// What the host's VPix suites need of a handle.
// Releases the handle: the same as DisposeVPixFromFramekeep.
std::int32_t ReleaseVPix(VPixHandle handle);
// The record's base address (see VPixRecord::baseAddress); null for a null handle.
void* GetPixelAddress(VPixHandle handle);
zilmediatypes::BEPixelFormat GetPixelFormat(VPixHandle handle);
// The frame behind the handle (an extra reference), empty for a null handle.
FramekeepPtr GetFramekeep(VPixHandle handle);

}  // namespace FK
