// The decoded frames of a clip, in order, as the importer delivers them to the host.
#pragma once

#include <cstdint>
#include <memory>

#include "ClipSession.h"
#include "HostFrame.h"

namespace osprane {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame; throws ClipError naming the frame that cannot be imported.
  virtual std::unique_ptr<HostFrame> Next() = 0;
  // Frames decoded a second time so far: requested ahead, they had left the frame cache before they were
  // taken and were imported once more.
  virtual std::uint32_t Redecoded() const { return 0; }
};

// Frame `frame` of the open clip at full size or half (`half`), through the synchronous import; throws
// ClipError naming the frame that cannot be imported. Any number of threads may import at once.
std::unique_ptr<HostFrame> ImportFrame(const ClipSession& session, bool half, std::uint32_t frame);

// Frames `first` to `last` of the open clip at full size or half (`half`), through the synchronous import.
std::unique_ptr<FrameSource> MakeSyncFrameSource(const ClipSession& session, bool half, std::uint32_t first,
                                                 std::uint32_t last);

// The same frames through the clip's asynchronous importer: `inFlight` decode requests ahead of the frame
// handed out, each taken from the host's frame cache when it is there. A frame whose request ended without
// one is imported synchronously, which names its fault. Null when the importer offers no asynchronous road.
std::unique_ptr<FrameSource> MakeAsyncFrameSource(const ClipSession& session, bool half, std::uint32_t first,
                                                  std::uint32_t last, std::uint32_t inFlight);

}  // namespace osprane
