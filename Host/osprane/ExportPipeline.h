// The frames of an export made on several threads at once and given their names in frame order: a reader of
// the export folder sees pictures appear one after the other, never a gap, and every picture is the same file
// that one thread would have written.
#pragma once

#include <cstdint>
#include <functional>

#include "ImageWriters.h"

namespace osprane {

// Imports one frame and writes its picture under the temporary name. Runs on any of the pipeline's threads,
// several at once; throws to fail the export at that frame.
using MakePicture = std::function<WrittenPicture(std::uint32_t frame)>;
// Gives a made picture its name and counts it; called one at a time, in frame order. False stops the export
// after this picture (Ctrl-C); the pictures made ahead of it are dropped with their temporary files.
using CommitPicture = std::function<bool(std::uint32_t frame, WrittenPicture& picture)>;

// Runs frames `first` to `last` through `make` on up to `jobs` threads (the calling one, and helpers on the
// process's pool for work that waits, as far as it has threads) with at most 2 × jobs frames made ahead of
// the next one to commit, and through `commit` in order. When a frame fails, every frame before it is still
// committed, the frames after it are dropped, and the failure is rethrown. Returns whether every frame was
// committed (false after a stop).
bool RunExportPipeline(std::uint32_t first, std::uint32_t last, unsigned jobs, const MakePicture& make,
                       const CommitPicture& commit);

}  // namespace osprane
