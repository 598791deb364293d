#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Plugin.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Interrupt.h"
#include "ProjectQueries.h"
#include "Progress.h"

namespace osprane {
namespace {

// Ctrl-C asks the running copy to stop: the progress function answers non-zero from then on.
std::int32_t ReportProgress(std::int32_t progress, std::int32_t range, void* context) {
  auto* bar = static_cast<Progress*>(context);
  if (range > 0 && progress >= 0) bar->Update(static_cast<std::uint32_t>(progress));
  return Interrupted() ? 1 : 0;
}

// What a file in the destination was before the copy, so that only what this copy wrote counts as copied.
struct TargetBefore {
  bool existed;
  std::filesystem::file_time_type modified;
};

TargetBefore Before(const std::filesystem::path& target) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(target, error);
  return {!error, modified};
}

// A file this copy completed: the source's size, and made (or replaced) since `before`. Every copy goes
// through a new temporary file that takes the target's name, so a file the copy wrote is a new one.
bool WrittenByThisCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                       const TargetBefore& before) {
  std::error_code error;
  const auto size = std::filesystem::file_size(target, error);
  if (error || size != std::filesystem::file_size(source, error) || error) return false;
  const auto modified = std::filesystem::last_write_time(target, error);
  return !error && (!before.existed || modified != before.modified);
}

// The path the importer gives one file of the clip in `destination` (selector 56), in a block of the host.
std::filesystem::path DestinationOf(const ClipSession& session, const std::filesystem::path& source,
                                    const std::filesystem::path& destination) {
  const std::u16string sourceText = BXT::MakeString(HostKit::PathText(source));
  const std::u16string destinationText = BXT::MakeString(HostKit::PathText(destination / source.filename()));
  ImporterAPI::CopyPathRec record{};
  record.instance = session.Instance();
  record.sourcePath = sourceText.c_str();
  record.destinationPath = destinationText.c_str();
  const ImporterAPI::Result result = session.Plugin().GetCopyDestinationPath(record);
  char16_t* answer = record.answerPath;
  if (result != ImporterAPI::kResultNoError || answer == nullptr) {
    throw ClipError("the importer gave no destination path (answer " + std::to_string(result) + ")");
  }
  const std::filesystem::path path = HostKit::Utf8Path(BXT::MakeStdString(answer));
  HostKit::HostMemoryFunctions()->dispose(answer);
  return path;
}

struct CopyOptions {
  std::string clip;
  std::string destination;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

Command CopyCommand(CopyOptions& o) {
  return {"copy",
          "Copies the clip's frame files into DEST/<name>/ with a progress bar; Ctrl-C stops the copy and leaves\n"
          "no partial file.",
          {TextOperand("CLIP", "which clip?", o.clip), TextOperand("DEST", "to which folder?", o.destination)},
          {PluginsOption(o.plugins)}};
}

}  // namespace

int Copy(const Arguments& arguments) {
  CopyOptions options;
  ParseCommandLine(CopyCommand(options), arguments);
  const std::filesystem::path& folder = options.plugins;

  const ClipSession session(HostKit::Utf8Path(options.clip), folder);
  std::error_code error;
  std::filesystem::path destination = std::filesystem::absolute(HostKit::Utf8Path(options.destination), error);
  if (error) destination = HostKit::Utf8Path(options.destination);
  const std::vector<std::filesystem::path> files = FrameFiles(session);

  // The clip gets a folder of its own in the destination, as the importer names it.
  const std::filesystem::path target = DestinationOf(session, session.Path(), destination);
  const std::filesystem::path targetFolder = target.parent_path();
  const std::u16string sourceText = BXT::MakeString(HostKit::PathText(session.Path()));
  const std::u16string targetText = BXT::MakeString(HostKit::PathText(target));

  std::vector<TargetBefore> before;
  for (const auto& file : files) before.push_back(Before(targetFolder / file.filename()));

  ImporterAPI::Result answer;
  bool interrupted;
  {
    InterruptGuard guard;
    Progress bar("copy", 1000);
    ImporterAPI::CopyClipRec record{};
    record.instance = session.Instance();
    record.sourcePath = sourceText.c_str();
    record.destinationPath = targetText.c_str();
    record.progress = &ReportProgress;
    record.progressContext = &bar;
    answer = session.Plugin().CopyClip(record);
    interrupted = Interrupted();
  }

  // The importer reports only some failures; what this copy wrote to the destination says the rest.
  std::size_t missing = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!WrittenByThisCopy(files[i], targetFolder / files[i].filename(), before[i])) ++missing;
  }
  const std::string where = HostKit::PathText(targetFolder);
  if (interrupted) {
    std::fprintf(stderr, "osprane: copy cancelled; %zu of %zu frame files are complete in %s, no partial file left\n",
                 files.size() - missing, files.size(), where.c_str());
    return kInterruptedStatus;
  }
  if (answer != ImporterAPI::kResultNoError) {
    std::fprintf(stderr, "osprane: copy to %s failed: %s; %zu of %zu frame files copied\n", where.c_str(),
                 DescribeCopyAnswer(answer).c_str(), files.size() - missing, files.size());
    return 1;
  }
  if (missing != 0) {
    std::fprintf(stderr, "osprane: copy to %s incomplete: %zu of %zu frame files are missing\n", where.c_str(),
                 missing, files.size());
    return 1;
  }
  std::printf("copied %zu frame files to %s\n", files.size(), where.c_str());
  return 0;
}

}  // namespace osprane
