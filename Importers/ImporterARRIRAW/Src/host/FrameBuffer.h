// The one owner of a host frame buffer (pictures and raw frames alike): released through the host's VPix
// suite (or, when the host offers none, by the video-frame library that made it) unless it is handed on, so
// that an error path is a plain return.
#pragma once

#include <ImporterAPI/VPixSuites.h>

namespace ARRIRAW::host {

class FrameBuffer {
 public:
  FrameBuffer() = default;
  explicit FrameBuffer(ImporterAPI::VPixHandle handle) : mHandle(handle) {}
  ~FrameBuffer() { Reset(); }
  FrameBuffer(FrameBuffer&& other) noexcept : mHandle(other.mHandle) { other.mHandle = nullptr; }
  FrameBuffer& operator=(FrameBuffer&& other) noexcept;
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  ImporterAPI::VPixHandle Get() const { return mHandle; }
  explicit operator bool() const { return mHandle != nullptr; }

  // Where a suite writes a new buffer; whatever was held is released first.
  ImporterAPI::VPixHandle* Receive() {
    Reset();
    return &mHandle;
  }
  // The buffer, now the caller's (or the host's).
  [[nodiscard]] ImporterAPI::VPixHandle Release();
  // Releases the buffer held, if any.
  void Reset();

 private:
  ImporterAPI::VPixHandle mHandle = nullptr;
};

}  // namespace ARRIRAW::host
