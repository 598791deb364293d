// The per-clip decoding interface, shared by the importer instance, the asynchronous importers and their
// requests, and the settings dialog. It dies with its last holder.
#pragma once

#include <cstdint>
#include <memory>

#include <ArriRawSDK/ArriRaw.h>
#include <ImporterAPI/VPixSuites.h>
#include <zilcore/utility/Guid.h>

#include "SourceSettings.h"
#include "host/FrameBuffer.h"

namespace ARRIRAW {

class ARRIRAWDecoderState {
 public:
  // DecodeFrame, then the release of the frame buffer it made: a cached decode leaves the frame in the
  // host's frame cache only.
  virtual void DecodeAndRelease(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) = 0;
  // A frame file's bytes developed into a new host frame buffer, or an empty owner.
  [[nodiscard]] virtual host::FrameBuffer DecodeFrame(const void* data, std::uint64_t size, std::uint32_t frameNumber,
                                                      std::int32_t scaleDivisor,
                                                      const ARRIRAWSourceSettings* settings) = 0;
  virtual zilcore::utility::Guid GetIdentifier() const = 0;
  virtual std::uint32_t GetCacheId() const = 0;
  // True when the SDK refuses the decoder setup that the record gives at this scale divisor.
  [[nodiscard]] virtual bool HasInvalidSettings(std::int32_t scaleDivisor, const ARRIRAWSourceSettings* settings) = 0;
  virtual ~ARRIRAWDecoderState() = default;
  // The frame as the host's frame cache holds it for this frame number, divisor and record, or an empty
  // owner: a miss, or a state whose frames are not cached. Asked before a frame file is read, so that a
  // cached frame costs no read.
  [[nodiscard]] virtual host::FrameBuffer FindCachedFrame(std::uint32_t frameNumber, std::int32_t scaleDivisor,
                                                          const ARRIRAWSourceSettings* settings) = 0;
};

// What a decoded frame shows. The host is answered the active image, the size the clip reports and the
// format asks for, whether its frames are cached or not; the settings dialog shows the whole developed
// picture in its preview and transmit output.
enum class FrameExtent { kActiveImage, kDevelopedImage };

// The decoder state of a clip from its first frame's header, or empty when the clip cannot be decoded
// (cache identifier 0, an empty or impossible image size, settings the SDK refuses). −1 as cache identifier
// means frames are not cached.
[[nodiscard]] std::shared_ptr<ARRIRAWDecoderState> CreateDecoderState(const ArriRaw::RawImageMetadata& metadata,
                                                                      std::int32_t cacheId,
                                                                      FrameExtent extent = FrameExtent::kActiveImage);

// The active image width for which the SDK delivers the centred active image itself.
inline constexpr std::uint32_t kDownscaleActiveWidth = 3414;

}  // namespace ARRIRAW
