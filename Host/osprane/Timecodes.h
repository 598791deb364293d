// Timecodes of the frames of a clip, counted from the clip's start timecode at its rate (drop-frame where the
// start timecode is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "FrameRate.h"

namespace osprane {

// The timecode `frames` frames after `start`, written as `start` is; empty when `start` is no timecode.
std::string TimecodeAfter(const std::string& start, const ExactRate& rate, std::uint32_t frames);

// A timecode as people read it: ':' between the fields, ';' before the frames for drop-frame.
std::string DisplayTimecode(const std::string& text);

// Frames from `start` to `text` (negative before it); nothing when either is no timecode.
std::optional<std::int64_t> FramesFromStart(const std::string& start, const ExactRate& rate, const std::string& text);

}  // namespace osprane
