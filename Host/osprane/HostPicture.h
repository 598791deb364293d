// Pictures that the export makes on its own (processed, resized, letterboxed) beside the frames the importer
// hands over: in the host's pixel layout, so the movie writer and the picture writers take either.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <zilcore/utility/MemoryRecycler.h>

#include "HostFrame.h"

namespace osprane {

// Memory for pictures: a picture of a frame's size comes from the process's memory recycler, as the frames do
// (huge pages where the system offers them, and a block given back serves the next picture of its size);
// smaller pictures come from the heap.
template <typename T>
struct PictureAllocator {
  using value_type = T;
  PictureAllocator() = default;
  template <typename U>
  PictureAllocator(const PictureAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) return std::allocator<T>().allocate(n);
    void* block = zilcore::utility::MemoryRecycler::Allocate(bytes, bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLarge) {
      std::allocator<T>().deallocate(p, n);
    } else {
      zilcore::utility::MemoryRecycler::Recycle(p, bytes);
    }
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
  static constexpr std::size_t kLarge = zilcore::utility::MemoryRecycler::kMappedBlockSize;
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
