// VPix handles over frames. One block holds the record, the pointer to it that the handle addresses, and the
// frame reference that keeps the pixels alive for as long as the handle exists.
#include <atomic>
#include <new>
#include <type_traits>

#include "Framekeep/Framekeep.h"

namespace FK {
namespace {

struct VPixBlock {
  VPixRecord* master;  // first member: the handle is the address of the block
  VPixRecord record;
  FramekeepPtr* frame;
};
static_assert(std::is_standard_layout_v<VPixBlock>);

VPixBlock* BlockOf(VPixHandle handle) { return reinterpret_cast<VPixBlock*>(handle); }

std::atomic<std::int64_t> sLiveHandles{0};

}  // namespace

VPixHandle NewVPixFromFramekeep(const FramekeepPtr& frame) {
  if (!frame) return nullptr;
  auto* block = new (std::nothrow) VPixBlock{};
  if (block == nullptr) return nullptr;
  block->frame = new (std::nothrow) FramekeepPtr(frame);
  if (block->frame == nullptr) {
    delete block;
    return nullptr;
  }
  block->record = VPixRecord{0,
                             0,
                             frame->GetWidth(),
                             frame->GetHeight(),
                             frame->GetRowBytes(),
                             frame->GetPixelFormat(),
                             frame->GetBaseAddress()};
  block->master = &block->record;
  ++sLiveHandles;
  return &block->master;
}

std::int32_t DisposeVPixFromFramekeep(VPixHandle handle) {
  if (handle == nullptr) return kFKNoError;
  VPixBlock* block = BlockOf(handle);
  delete block->frame;
  delete block;
  --sLiveHandles;
  return kFKNoError;
}

std::int64_t LiveVPixHandles() { return sLiveHandles.load(); }

std::int32_t ReleaseVPix(VPixHandle handle) { return DisposeVPixFromFramekeep(handle); }

void* GetPixelAddress(VPixHandle handle) { return handle != nullptr ? (*handle)->baseAddress : nullptr; }

zilmediatypes::BEPixelFormat GetPixelFormat(VPixHandle handle) {
  return handle != nullptr ? (*handle)->pixelFormat : zilmediatypes::kBEPixelFormatInvalid;
}

FramekeepPtr GetFramekeep(VPixHandle handle) { return handle != nullptr ? *BlockOf(handle)->frame : nullptr; }

}  // namespace FK
