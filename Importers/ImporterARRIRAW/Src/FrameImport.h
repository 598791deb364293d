// Synchronous frame import: a frame index read from disk and decoded into a host frame buffer.
#pragma once

#include <cstdint>
#include <memory>

#include <ArriRawSDK/ArriRaw.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/VPixSuites.h>

#include "SourceSettings.h"
#include "host/FrameBuffer.h"

namespace CW {
class StillSequence;
}

namespace ARRIRAW {

class ARRIRAWDecoderState;

// Reads frame `frameIndex` whole and decodes it through the clip's decoder state at the scale divisor: the
// frame, or an empty owner (no such frame, unreadable file, no decoder state, failed decode), which the
// import answers with 5.
[[nodiscard]] host::FrameBuffer ReadFrame(std::uint32_t frameIndex, std::int32_t scaleDivisor,
                                          std::shared_ptr<CW::StillSequence> sequence,
                                          const ARRIRAWSourceSettings* settings,
                                          const std::shared_ptr<ARRIRAWDecoderState>* decoderState);

// What reads and decodes a frame for the settings dialog and its transmit pushes: ReadFrame, or a stand-in.
using FrameReaderFunc = host::FrameBuffer (*)(std::uint32_t frameIndex, std::int32_t scaleDivisor,
                                              std::shared_ptr<CW::StillSequence> sequence,
                                              const ARRIRAWSourceSettings* settings,
                                              const std::shared_ptr<ARRIRAWDecoderState>* decoderState);

// The frame a host time falls in (`ticksPerFrame` > 0), always one of the clip's: times past the end give the
// last frame, times before the first frame (and every time of a clip without frames) frame 0.
std::uint32_t FrameIndexForTime(std::int64_t time, std::int64_t ticksPerFrame, std::int32_t frameCount);

}  // namespace ARRIRAW
