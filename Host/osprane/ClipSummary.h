// A clip at a glance, as a DIT checks a card: its frames, rate, timecode span, size on disk, the frame
// numbers it lacks and the frame files that are damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ClipSession.h"
#include "FrameFileCheck.h"
#include "ProjectQueries.h"

namespace osprane {

struct ClipSummary {
  std::string clip;  // the first frame file
  std::string name;
  std::uint32_t frames = 0;
  std::uint32_t rateValue = 0, rateScale = 0;
  std::string startTimecode, endTimecode, duration;  // duration as a timecode span
  std::uint64_t bytes = 0;
  std::vector<NumberingGap> gaps;
  std::vector<std::pair<std::filesystem::path, FrameDamage>> damaged;
};

ClipSummary Summarize(const ClipSession& session);

// "continuous", or the gaps; with the damaged frames after it.
std::string DescribeHealth(const ClipSummary& summary);

// What a card check reads in JSON: `numbering`, `missingFrames` and `damagedFrames`, set in `clip`.
void AddCardCheck(nlohmann::ordered_json& clip, const ClipSummary& summary);

// The first frame file of each clip in `folder` and below it (`depth` levels of folders), in path order;
// `ascmhl` folders and hidden ones are not searched.
std::vector<std::filesystem::path> FindClips(const std::filesystem::path& folder, int depth);

// `info DIR`: a line per clip, or a JSON array of them. Returns the exit status: 1 when a clip of the
// folder cannot be opened (said in its line), 0 otherwise.
int InfoFolder(const std::filesystem::path& folder, const std::filesystem::path& pluginFolder, bool json);

}  // namespace osprane
