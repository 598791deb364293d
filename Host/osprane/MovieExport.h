// `export --format prores|dnxhr`: a clip as one QuickTime movie, for dailies and proxies.
#pragma once

#include <cstdint>
#include <functional>

#include "FrameSource.h"
#include "MovieWriter.h"

namespace osprane {

// Frames 0 to `count` - 1 of `frames` into `movie`, which is finished then; `onFrame` is told of each frame
// written. False, with the movie left unfinished, when Ctrl-C came (under an InterruptGuard). The seconds
// spent waiting for decoded frames are added to `waitSeconds`.
bool WriteMovieFrames(FrameSource& frames, MovieWriter& movie, std::uint32_t count,
                      const std::function<void(std::uint32_t)>& onFrame, double& waitSeconds);

}  // namespace osprane
