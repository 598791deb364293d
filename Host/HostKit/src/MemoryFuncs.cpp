/*
 * Hands out malloc blocks with a 16-byte header in front, and keeps one atomic count that Allocate
 * raises and Dispose lowers.
 */
#include "HostKit/MemoryFuncs.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace HostKit {
namespace {

// Each block carries its size in a header in front of it, so that the size function can answer.
constexpr std::size_t kHeader = 16;
std::atomic<std::int64_t> sLiveBlocks{0};

void* Allocate(std::int32_t size) {
  // A size of 0 still gives a real block, which has to be disposed of like any other.
  if (size < 0) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(kHeader + static_cast<std::size_t>(size)));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &size, sizeof(size));
  ++sLiveBlocks;
  return raw + kHeader;
}

std::int32_t Size(void* block) {
  if (block == nullptr) return 0;
  std::int32_t size;
  std::memcpy(&size, static_cast<unsigned char*>(block) - kHeader, sizeof(size));
  return size;
}

void Dispose(void* block) {
  if (block == nullptr) return;
  --sLiveBlocks;
  std::free(static_cast<unsigned char*>(block) - kHeader);
}

void* Reallocate(void* block, std::int32_t size) {
  if (block == nullptr) return Allocate(size);
  void* fresh = Allocate(size);
  // On failure the old block stays valid and still belongs to the caller.
  if (fresh == nullptr) return nullptr;
  const std::int32_t old = Size(block);
  // Going from 100 to 40 bytes copies 40; going from 40 to 100 also copies 40 and leaves the rest
  // unset.
  std::memcpy(fresh, block, static_cast<std::size_t>(old < size ? old : size));
  Dispose(block);
  return fresh;
}

ImporterAPI::HostMemoryFuncs sFuncs{&Allocate, &Reallocate, &Size, &Dispose};

}  // namespace

ImporterAPI::HostMemoryFuncs* HostMemoryFunctions() { return &sFuncs; }
std::int64_t LiveHostBlocks() { return sLiveBlocks.load(); }

}  // namespace HostKit
