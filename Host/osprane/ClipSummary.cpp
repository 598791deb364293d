/*
 * Finds the ARRIRAW clips under a folder and reports on each one as a line of text or a JSON
 * entry. InfoFolder drives it: FindClips picks one frame file per clip, a ClipSession opens that
 * file, and Summarize combines what the importer says with checks of the frame files on disk. The
 * resulting ClipSummary is plain data, so the printing and JSON functions need no open session. A
 * clip that cannot be opened becomes an entry of its own and does not stop the rest.
 */
#include "ClipSummary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include <HostKit/Paths.h>

#include "FrameRate.h"
#include "Timecodes.h"

namespace osprane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int kSearchDepth = 4;  // card / CLIPS / reel / clip

std::string Bytes(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB and the index stays in the array. 1536
  // gives "1.5 KiB"; plain bytes are shown without a decimal.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string Rate(const ClipSummary& summary) {
  if (summary.rateScale == 0 || summary.rateValue == 0) return "no rate";
  char text[32];
  // The rate is value over scale: 24000 over 1001 prints "23.976 fps".
  std::snprintf(text, sizeof text, "%.3f fps", static_cast<double>(summary.rateValue) / summary.rateScale);
  return text;
}

Json SummaryJson(const ClipSummary& summary) {
  Json clip;
  clip["clip"] = summary.clip;
  clip["displayName"] = summary.name;
  clip["durationFrames"] = summary.frames;
  Json rate = {{"value", summary.rateValue}, {"scale", summary.rateScale}};
  // The numerator and denominator are left out when no exact rate is found; the raw value and
  // scale are written either way.
  if (const auto exact = ExactFrameRate(summary.rateValue, summary.rateScale)) {
    rate["numerator"] = exact->numerator;
    rate["denominator"] = exact->denominator;
  }
  clip["frameRate"] = rate;
  clip["startTimecode"] = summary.startTimecode;
  clip["endTimecode"] = summary.endTimecode;
  clip["duration"] = summary.duration;
  clip["sizeBytes"] = summary.bytes;
  AddCardCheck(clip, summary);
  return clip;
}

}  // namespace

void AddCardCheck(Json& clip, const ClipSummary& summary) {
  clip["numbering"] = DescribeNumbering(summary.gaps);
  clip["missingFrames"] = MissingFrameNumbers(summary.gaps);
  // Starts as an empty array, so a clip with no damage gives [] and not null.
  Json damaged = Json::array();
  for (const auto& [file, damage] : summary.damaged) {
    damaged.push_back({{"file", HostKit::PathText(file)}, {"size", damage.size}, {"expectedSize", damage.expected}});
  }
  clip["damagedFrames"] = damaged;
}

ClipSummary Summarize(const ClipSession& session) {
  ClipSummary summary;
  const auto& info = session.Info();
  summary.name = session.DisplayName();
  summary.frames = session.FrameCount();
  summary.rateValue = info.rateValue;
  summary.rateScale = info.rateScale;
  summary.startTimecode = session.StartTimecode();
  const std::vector<fs::path> files = FrameFiles(session);
  // Names the clip by its first frame file, whichever frame the session was opened with.
  summary.clip = HostKit::PathText(files.empty() ? session.Path() : files.front());
  std::error_code error;
  for (const auto& file : files) {
    const std::uintmax_t size = fs::file_size(file, error);
    // A file whose size cannot be read adds nothing to the total but is still checked for damage.
    if (!error) summary.bytes += size;
    if (const auto damage = CheckFrameFile(file)) summary.damaged.emplace_back(file, *damage);
  }
  summary.gaps = NumberingGaps(files);
  const auto rate = ExactFrameRate(info.rateValue, info.rateScale);
  if (rate && summary.frames > 0) {
    // The end timecode is that of the last frame, hence one less than the count. 48 frames at 24
    // fps from 01:00:00:00 end on 01:00:01:23 and last 00:00:02:00. Without an exact rate, or with
    // no frames, both texts stay empty.
    summary.endTimecode = TimecodeAfter(summary.startTimecode, *rate, summary.frames - 1);
    summary.duration = TimecodeAfter("00:00:00:00", *rate, summary.frames);
  }
  return summary;
}

std::string DescribeHealth(const ClipSummary& summary) {
  std::string text = DescribeNumbering(summary.gaps);
  if (!summary.damaged.empty()) {
    text += "; " + std::to_string(summary.damaged.size()) +
            (summary.damaged.size() == 1 ? " damaged frame: " : " damaged frames: ");
    for (std::size_t i = 0; i < summary.damaged.size(); ++i) {
      text += (i == 0 ? "" : ", ") + DescribeDamage(summary.damaged[i].first.filename(), summary.damaged[i].second);
    }
  }
  return text;
}

std::vector<fs::path> FindClips(const fs::path& folder, int depth) {
  // One clip per folder and frame-name prefix: its first frame file in name order.
  std::map<std::pair<fs::path, std::string>, fs::path> clips;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
  // An error while advancing ends the walk, and the clips found so far are still returned.
  for (; !error && it != end; it.increment(error)) {
    const std::string name = HostKit::PathText(it->path().filename());
    if (it->is_directory(error)) {
      // Entries directly in the folder have depth 0. With a limit of 4, folders at depths 0 to 3
      // are entered, so a frame file may lie four folders down.
      if (name == "ascmhl" || name.starts_with(".") || it.depth() >= depth) it.disable_recursion_pending();
      continue;
    }
    std::string extension = HostKit::PathText(it->path().extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".ari" || name.starts_with(".") || !it->is_regular_file(error)) continue;
    // Removing the trailing digits gives the frames of one clip a common key: A_0001.ari and
    // A_0002.ari both become "A_".
    std::string stem = HostKit::PathText(it->path().stem());
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    auto& first = clips[{it->path().parent_path(), stem}];
    // The walk has no fixed order, so the smallest name is kept as files turn up. Names compare
    // character by character: x10 comes before x2.
    if (first.empty() || it->path().filename() < first.filename()) first = it->path();
  }
  std::vector<fs::path> found;
  for (const auto& [key, file] : clips) found.push_back(file);
  return found;
}

// Returns 1 if at least one clip could not be opened, otherwise 0; gaps and damaged frames show in
// the report but do not change the status. Throws ClipError when the folder holds no clip.
int InfoFolder(const fs::path& folder, const fs::path& pluginFolder, bool json) {
  const std::vector<fs::path> clips = FindClips(folder, kSearchDepth);
  if (clips.empty()) throw ClipError("no ARRIRAW clip in " + HostKit::PathText(folder));
  int status = 0;
  Json all = Json::array();
  for (const auto& file : clips) {
    try {
      // Lives for one turn of the loop, so each clip is closed before the next is opened. Its
      // constructor also checks the plug-in folder, so a missing one is reported against every
      // clip.
      const ClipSession session(file, pluginFolder);
      const ClipSummary summary = Summarize(session);
      if (json) {
        all.push_back(SummaryJson(summary));
        continue;
      }
      std::printf("%s  %u frames  %s  %s-%s  %s  %s  %s\n", summary.name.c_str(), summary.frames, Rate(summary).c_str(),
                  summary.startTimecode.c_str(), summary.endTimecode.c_str(), summary.duration.c_str(),
                  Bytes(summary.bytes).c_str(), DescribeHealth(summary).c_str());
    } catch (const ClipError& error) {
      status = 1;
      if (json) {
        all.push_back({{"clip", HostKit::PathText(file)}, {"error", error.what()}});
      } else {
        std::printf("%s  cannot be opened: %s\n", HostKit::PathText(file.filename()).c_str(), error.what());
      }
    }
  }
  // JSON is written in one piece after the last clip, so the output is a single array. The replace
  // handler substitutes bytes that are not valid UTF-8, such as those in an odd file name, where
  // the default would throw.
  if (json) std::fputs((all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), stdout);
  return status;
}

}  // namespace osprane
