// Pictures that the export makes on its own (processed, resized, letterboxed) beside the frames the importer
// hands over: in the host's pixel layout, so the movie writer and the picture writers take either.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "HostFrame.h"

namespace osprane {

// Memory for pictures: a picture of a few MiB or more starts on a huge-page boundary and asks for huge pages,
// so that filling a new one takes one fault per 2 MiB instead of one per 4 KiB (where the system offers no huge
// pages, the same memory has small ones). Smaller pictures come from the heap.
template <typename T>
struct PictureAllocator {
  using value_type = T;
  PictureAllocator() = default;
  template <typename U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
#if defined(__linux__)
    if (n * sizeof(T) >= kLarge) {
      const std::size_t bytes = (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
      void* block = std::aligned_alloc(kHugePage, bytes);
      if (block == nullptr) throw std::bad_alloc();
      (void)madvise(block, bytes, MADV_HUGEPAGE);
      return static_cast<T*>(block);
    }
#endif
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
#if defined(__linux__)
    if (n * sizeof(T) >= kLarge) {
      std::free(p);
      return;
    }
#endif
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const PictureAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U>
  bool operator!=(const PictureAllocator<U>&) const noexcept {
    return false;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kLarge = std::size_t{4} << 20;
};

// B, g, r, x 16-bit samples, 32768 for full scale, rows top-down in memory.
struct HostPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint16_t, PictureAllocator<std::uint16_t>> samples;  // width × height × 4

  // Black, opaque.
  void Reset(std::int32_t newWidth, std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    for (std::size_t i = 3; i < samples.size(); i += 4) samples[i] = static_cast<std::uint16_t>(kHostSampleOne);
  }
  // The size, the samples left as they are (for a writer of every sample, alpha too): a picture kept from frame
  // to frame is not cleared each time.
  void Resize(std::int32_t newWidth, std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  }
  std::uint16_t* Row(std::int32_t y) { return samples.data() + static_cast<std::size_t>(y) * width * 4; }
  const std::uint16_t* Row(std::int32_t y) const { return samples.data() + static_cast<std::size_t>(y) * width * 4; }

  // The picture as a frame buffer's pixels are seen: HostPixels counts rows from the bottom of memory, so the
  // view starts at the last row and steps back.
  HostPixels View() const {
    const std::int64_t rowBytes = std::int64_t{width} * 8;
    return HostPixels{reinterpret_cast<const char*>(samples.data()) + (height - 1) * rowBytes, -rowBytes, width,
                      height};
  }
};

}  // namespace osprane
