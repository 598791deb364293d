// Opening a clip: from the path the user picked to the clip's still sequence, its first frame's header and
// its decoder state.
#pragma once

#include <cstdint>
#include <memory>

#include <ArriRawSDK/ArriRaw.h>
#include <ImporterAPI/Results.h>

#include "DecoderState.h"

namespace CW {
class StillSequence;
}

namespace ARRIRAW {

// Reads frame 0 of the sequence whole, parses its header into `metadata` and builds the decoder state into
// `decoderState`. 0, 2 (the file could not be read or parsed, or its header version is below 3) or 5 (no
// decoder state could be built). `extent` is what the state's frames show.
[[nodiscard]] ImporterAPI::Result ReadFirstFrame(std::int32_t cacheId, std::shared_ptr<CW::StillSequence> sequence,
                                                 ArriRaw::RawImageMetadata& metadata,
                                                 std::shared_ptr<ARRIRAWDecoderState>& decoderState,
                                                 FrameExtent extent = FrameExtent::kActiveImage);

}  // namespace ARRIRAW
