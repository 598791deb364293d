#include "Framekeep/Framekeep.h"

#include <cstring>
#include <limits>
#include <new>

#include "zilcore/utility/MemoryRecycler.h"

namespace FK {

struct Framekeep::Private {};

namespace {

using zilcore::utility::MemoryRecycler;

// Pixel memory always comes from the host's memory recycler: a host that decodes frame after frame then
// reuses blocks whose pages are already mapped instead of faulting in tens of megabytes for every frame.
std::shared_ptr<void> AllocatePixels(std::size_t size) {
  void* block = MemoryRecycler::Allocate(size, size);
  if (block == nullptr) return nullptr;
  return std::shared_ptr<void>(block, [size](void* p) { MemoryRecycler::Recycle(p, size); });
}

}  // namespace

Framekeep::Framekeep(const Private&, std::shared_ptr<void> storage, std::size_t storageBytes, unsigned char* base,
                     std::int32_t width, std::int32_t height, std::int32_t rowBytes,
                     zilmediatypes::BEPixelFormat format, zilmediatypes::PixelAspectRatio aspect)
    : mStorage(std::move(storage)),
      mStorageBytes(storageBytes),
      mBase(base),
      mWidth(width),
      mHeight(height),
      mRowBytes(rowBytes),
      mPixelFormat(format),
      mPixelAspectRatio(aspect) {}

void* Framekeep::GetPictureRow(std::int32_t y) const {
  if (y < 0 || y >= mHeight) return nullptr;
  return mBase + static_cast<std::ptrdiff_t>(mHeight - 1 - y) * mRowBytes;
}

std::int32_t CreateFramekeep(FramekeepPtr& frame, zilmediatypes::BEPixelFormat pixelFormat, std::int32_t width,
                             std::int32_t height, zilmediatypes::PixelAspectRatio pixelAspectRatio, bool clearPixels,
                             bool /*recycledMemory*/) {
  frame.reset();
  const std::uint32_t pixelBytes = zilmediatypes::BytesPerPixel(pixelFormat);
  if (pixelBytes == 0 || width <= 0 || height <= 0 || !pixelAspectRatio.IsValid()) return kFKBadArgument;
  // The record keeps row bytes as a signed 32-bit number; the whole frame must fit a recycler block.
  const std::uint64_t packedRow = static_cast<std::uint64_t>(width) * pixelBytes;
  const std::uint64_t rowBytes = (packedRow + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
  if (rowBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return kFKSizeTooLarge;
  const std::uint64_t size = rowBytes * static_cast<std::uint64_t>(height);
  if (size > MemoryRecycler::kMaxBlockSize) return kFKSizeTooLarge;

  std::shared_ptr<void> storage = AllocatePixels(static_cast<std::size_t>(size));
  if (!storage) return kFKOutOfMemory;
  auto* base = static_cast<unsigned char*>(storage.get());
  if (clearPixels) std::memset(base, 0, static_cast<std::size_t>(size));
  try {
    frame =
        std::make_shared<Framekeep>(Framekeep::Private{}, std::move(storage), static_cast<std::size_t>(size), base,
                                    width, height, static_cast<std::int32_t>(rowBytes), pixelFormat, pixelAspectRatio);
  } catch (const std::bad_alloc&) {
    return kFKOutOfMemory;
  }
  return kFKNoError;
}

std::int32_t CreateVideoSubFrame(FramekeepPtr& sub, const FramekeepPtr& parent, const Rect& rect) {
  sub.reset();
  if (!parent) return kFKBadArgument;
  if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
      rect.right > parent->GetWidth() || rect.bottom > parent->GetHeight())
    return kFKRectOutsideFrame;
  // Bottom-up rows: the sub-frame's first row in memory is the parent's picture row bottom − 1.
  const std::uint32_t pixelBytes = zilmediatypes::BytesPerPixel(parent->GetPixelFormat());
  auto* base = static_cast<unsigned char*>(parent->GetPictureRow(rect.bottom - 1)) +
               static_cast<std::ptrdiff_t>(rect.left) * pixelBytes;
  try {
    // The aliasing constructor keeps the parent (and so its storage) alive without exposing it.
    sub = std::make_shared<Framekeep>(Framekeep::Private{}, std::shared_ptr<void>(parent, base),
                                      parent->GetStorageBytes(), base, rect.right - rect.left, rect.bottom - rect.top,
                                      parent->GetRowBytes(), parent->GetPixelFormat(), parent->GetPixelAspectRatio());
  } catch (const std::bad_alloc&) {
    return kFKOutOfMemory;
  }
  return kFKNoError;
}

}  // namespace FK
