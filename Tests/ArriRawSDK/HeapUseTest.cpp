// With an allocator set, a development takes no memory from anywhere else: counted by replacing the global
// allocation functions of this program (on ELF systems the SDK's own calls bind to them too).
#ifndef _WIN32

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"
#include "DevelopHelpers.h"

namespace {

std::atomic<bool> sCounting{false};
std::atomic<int> sHeapAllocations{0};
std::atomic<int> sCallbackAllocations{0};

void* countedAllocate(std::size_t n) {
  if (sCounting.load(std::memory_order_relaxed)) sHeapAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

ArriRaw::ErrorValue allocateBlock(void** block, std::uint64_t bytes) {
  sCallbackAllocations.fetch_add(1);
  *block = std::malloc(static_cast<std::size_t>(bytes));
  return {};
}

ArriRaw::ErrorValue releaseBlock(void** block, std::uint64_t) {
  std::free(*block);
  *block = nullptr;
  return {};
}

TEST(HeapUse, DevelopmentUsesOnlyTheAllocator) {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  ArriRaw::ArriRawDecoderSettings s = ArriRawTest::recordedSettings(file);

  std::vector<std::uint16_t> pixels(192 * 108 * 3);
  ArriRaw::ChannelDataTpl<unsigned short> r(pixels.data(), 3, 192 * 6), g(pixels.data() + 1, 3, 192 * 6),
      b(pixels.data() + 2, 3, 192 * 6);
  ArriRaw::RgbImageDataTpl<unsigned short> image;
  ASSERT_FALSE(image.map(r, g, b, 108, 192).isError());
  {
    ArriRaw::ArriRawImageDecoder warmUp;  // starts the shared thread pool, which lives on
    (void)warmUp.setup(s);
    ASSERT_FALSE(warmUp.read(image, file.data(), file.size()).isError());
  }

  ArriRaw::ArriRawImageDecoder decoder;
  (void)decoder.setAllocator({&allocateBlock, &releaseBlock, nullptr});
  (void)s.setISO(1280);  // a new transfer table as well as new working rows
  (void)decoder.setup(s);
  sCounting = true;
  const ArriRaw::ErrorValue e = decoder.read(image, file.data(), file.size());
  sCounting = false;
  ASSERT_FALSE(e.isError()) << e.message();
  EXPECT_GE(sCallbackAllocations.load(), 1);
  EXPECT_EQ(sHeapAllocations.load(), 0);
}

}  // namespace

void* operator new(std::size_t n) { return countedAllocate(n); }
void* operator new[](std::size_t n) { return countedAllocate(n); }
// The replacements pair malloc with free; the compiler sees only the free behind a delete.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
