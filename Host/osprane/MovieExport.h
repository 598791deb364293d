// `export --format prores|dnxhr`: a clip as one QuickTime movie, for dailies and proxies.
#pragma once

#include <cstdint>
#include <functional>

#include "FrameSource.h"
#include "FrameStages.h"
#include "MovieWriter.h"

namespace osprane {

// What happens to the frame of that index (from 0, in the movie) between the import and the encoder: a proxy
// size, a look, a burn-in. Answers the pixels to encode, which may lie in `buffers`.
using MovieFrameStage = std::function<HostPixels(const HostPixels& frame, std::uint32_t index, StageBuffers& buffers)>;

// Frames 0 to `count` - 1 of `frames` into `movie`, which is finished then; `onFrame` is told of each frame
// written. False, with the movie left unfinished, when Ctrl-C came (under an InterruptGuard). The seconds
// the encoder's side spends waiting for frames are added to `waitSeconds`. A `stage` runs as tasks on the
// process's pool for work that waits, two frames side by side a few frames ahead of the encoder, so its work
// overlaps the encoding; its seconds are added to `stageSeconds`. While it runs, the frame cache's budget is
// smaller by the encoder's table (MovieWriter::EncoderTableBytes, up to half the budget), so the frames
// decoded ahead and the encoder together stay within the budget.
bool WriteMovieFrames(FrameSource& frames, MovieWriter& movie, std::uint32_t count,
                      const std::function<void(std::uint32_t)>& onFrame, double& waitSeconds,
                      const MovieFrameStage& stage = {}, double* stageSeconds = nullptr);

}  // namespace osprane
