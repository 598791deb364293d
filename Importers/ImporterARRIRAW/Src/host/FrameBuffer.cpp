/*
 * Moves and releases the one handle a FrameBuffer owns, clearing the source each time so that no
 * handle is released twice.
 */
#include "host/FrameBuffer.h"

#include <Framekeep/Framekeep.h>

#include "Discard.h"
#include "host/HostServices.h"

namespace ARRIRAW::host {

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept {
  // Without this test, a self-move would release the buffer and lose it.
  if (this != &other) {
    Reset();
    mHandle = other.mHandle;
    other.mHandle = nullptr;
  }
  return *this;
}

ImporterAPI::VPixHandle FrameBuffer::Release() {
  ImporterAPI::VPixHandle handle = mHandle;
  mHandle = nullptr;
  return handle;
}

void FrameBuffer::Reset() {
  if (mHandle == nullptr) return;
  if (const ImporterAPI::VPixSuite1* suite = HostServices::VPixSuite()) {
    IgnoreHostResult(suite->ReleaseBuffer(mHandle));
  } else {
    IgnoreHostResult(FK::DisposeVPixFromFramekeep(mHandle));
  }
  mHandle = nullptr;
}

}  // namespace ARRIRAW::host
