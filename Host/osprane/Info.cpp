/*
 * Runs the info verb. Its arguments are parsed into one options record, and then one of three
 * paths is taken: a folder goes to InfoFolder, a clip with --json is printed through InfoJson, and
 * any other clip is printed as labelled text lines. Both clip paths read the same ClipSession,
 * opened with the record StoredRecord returns, so they describe the same settings. A fact added to
 * the text does not reach the JSON by itself.
 */
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "ClipSession.h"
#include "ClipSummary.h"
#include "CommandLine.h"
#include "Commands.h"
#include "InfoJson.h"
#include "Project.h"
#include "ProjectQueries.h"
#include "SettingsEdit.h"

namespace osprane {

namespace {

struct InfoOptions {
  std::string clip;
  bool listFiles = false;
  bool json = false;
  std::optional<std::filesystem::path> project;
  // Holds the default before parsing, so that folder stays in force when no option names another.
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

// The operand and options are bound to the fields of `o`: parsing the returned command fills that
// record, which must outlive it.
Command InfoCommand(InfoOptions& o) {
  return {"info",
          "What the host learns of a clip: size, rate, duration, name, timecode, frame sizes, the default settings\n"
          "record, the content state, the properties report and any damaged frame files. Given a folder (a card,\n"
          "searched four folders deep), one line per clip: name, frames, rate, start and end timecode, duration,\n"
          "size and gaps; --json prints them as an array.",
          {TextOperand("CLIP|DIR", "which clip?", o.clip)},
          {
              FlagOption("--files", "lists the clip's frame files", o.listFiles),
              FlagOption("--json", "prints it all as one JSON document", o.json),
              ProjectOption(o.project),
              PluginsOption(o.plugins),
          }};
}

}  // namespace

// Damaged frames and gaps are reported in the output only; for a single clip the status is still
// 0.
int Info(const Arguments& arguments) {
  InfoOptions options;
  ParseCommandLine(InfoCommand(options), arguments);
  const std::string& clip = options.clip;
  const std::filesystem::path& folder = options.plugins;
  const bool listFiles = options.listFiles;
  std::error_code error;
  // With the error_code overload a path that is missing or unreadable gives false instead of
  // throwing, so it goes on to ClipSession as a clip.
  if (std::filesystem::is_directory(HostKit::Utf8Path(clip), error)) {
    if (listFiles || options.project) throw UsageError{"info: --files and --project go with one clip, not a folder"};
    return InfoFolder(HostKit::Utf8Path(clip), folder, options.json);
  }
  const ClipSession session(HostKit::Utf8Path(clip), folder,
                            StoredRecord(options.project, HostKit::Utf8Path(clip), folder));
  // Returns before the first text line, so stdout carries nothing but the JSON document.
  if (options.json) {
    std::fputs(InfoJson(session, listFiles).c_str(), stdout);
    return 0;
  }
  const auto& info = session.Info();
  std::printf("clip            %s\n", HostKit::PathText(session.Path()).c_str());
  std::printf("importer        %s\n", HostKit::PathText(session.Plugin().Path().filename()).c_str());
  std::printf("display name    %s\n", session.DisplayName().c_str());
  std::printf("frame size      %u x %u\n", info.width, info.height);
  // A zero scale would print as inf or nan. 24000/1001 prints 23.976.
  if (info.rateScale != 0) {
    std::printf("frame rate      %u/%u (%.3f frames per second)\n", info.rateValue, info.rateScale,
                static_cast<double>(info.rateValue) / info.rateScale);
  } else {
    std::printf("frame rate      %u/%u\n", info.rateValue, info.rateScale);
  }
  std::printf("duration        %u frames\n", session.FrameCount());
  // Kept for the --files list at the end as well as for the gaps.
  const auto files = FrameFiles(session);
  std::printf("numbering       %s\n", DescribeNumbering(NumberingGaps(files)).c_str());
  const ClipSummary summary = Summarize(session);
  if (summary.damaged.empty()) {
    std::printf("damaged frames  none\n");
  } else {
    for (const auto& [file, damage] : summary.damaged) {
      std::printf("damaged frames  %s\n", DescribeDamage(file.filename(), damage).c_str());
    }
  }
  std::printf("start timecode  %s\n", session.StartTimecode().c_str());
  // Joined as "2880 x 1620, 1440 x 810"; left empty, it tells the line below that no size was
  // offered.
  std::string sizes;
  for (const auto& size : session.FrameSizes()) {
    if (!sizes.empty()) sizes += ", ";
    sizes += std::to_string(size.width) + " x " + std::to_string(size.height);
  }
  std::printf("frame sizes     %s\n", sizes.empty() ? "(none offered)" : sizes.c_str());
  std::printf("settings record\n");
  for (const auto& line : DescribeSettings(session.Settings())) std::printf("  %s\n", line.c_str());
  std::printf("content state   %s\n", ContentStateText(session).c_str());
  const std::string report = PropertiesReport(session);
  // The six spaces bring "(none given)" to the column of the other values. A report starts on its
  // own line and is printed as it stands, with no newline added.
  std::printf("properties%s", report.empty() ? "      (none given)\n" : "\n");
  std::fputs(report.c_str(), stdout);
  if (listFiles) {
    std::printf("files           %zu\n", files.size());
    for (const auto& file : files) std::printf("  %s\n", HostKit::PathText(file).c_str());
  }
  return 0;
}

}  // namespace osprane
