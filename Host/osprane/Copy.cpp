/*
 * Runs the copy verb: the arguments give one clip and one or more destinations, the session opens
 * the clip and lists its frame files, and the importer names the clip's folder under each
 * destination. Offload then does the copying for all destinations in one call, reporting back
 * through the callbacks set here. Its result holds an outcome per destination, in the order they
 * were passed, from which the messages and the exit status are made. Builds without
 * OSPRANE_OFFLOAD read the arguments and then refuse.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "FrameFileCheck.h"
#include "Interrupt.h"
#include "Offload.h"
#include "ProjectQueries.h"
#include "Progress.h"

namespace osprane {
namespace {

#if defined(OSPRANE_OFFLOAD)
// The path the importer gives one file of the clip in `destination` (selector 56), in a block of the host.
std::filesystem::path DestinationOf(const ClipSession& session, const std::filesystem::path& source,
                                    const std::filesystem::path& destination) {
  // Both texts are named variables because the record holds bare pointers into them, which have to
  // stay valid through the call.
  const std::u16string sourceText = BXT::MakeString(HostKit::PathText(source));
  const std::u16string destinationText = BXT::MakeString(HostKit::PathText(destination / source.filename()));
  ImporterAPI::CopyPathRec record{};
  record.instance = session.Instance();
  record.sourcePath = sourceText.c_str();
  record.destinationPath = destinationText.c_str();
  const ImporterAPI::Result result = session.Plugin().GetCopyDestinationPath(record);
  char16_t* answer = record.answerPath;
  // An answer without an error code but with no path is refused too, before the pointer is read.
  if (result != ImporterAPI::kResultNoError || answer == nullptr) {
    throw ClipError("the importer gave no destination path (answer " + std::to_string(result) + ")");
  }
  // The text is copied into the path before its block goes back to the host's memory functions,
  // which own it.
  const std::filesystem::path path = HostKit::Utf8Path(BXT::MakeStdString(answer));
  HostKit::HostMemoryFunctions()->dispose(answer);
  return path;
}
#endif

struct CopyOptions {
  std::string clip;
  std::vector<std::string> destinations;
  bool overwrite = false;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

// The rows write into `o` through references, so it must outlive the parse. DEST comes last
// because it takes every operand after the clip.
Command CopyCommand(CopyOptions& o) {
  return {"copy",
          "Copies the clip's frame files into DEST/<name>/ of each DEST with a progress bar, reading each file\n"
          "once: every file is hashed (xxHash64) as it is read, read back from the disk after it is written and\n"
          "kept only when the two agree; modification times are kept, and each DEST's ASC MHL history\n"
          "(DEST/ascmhl) records what it holds. A DEST holding other frames of the clip's name (another take) is\n"
          "refused; frames already there with the same bytes are kept (a stopped copy resumes). Ctrl-C, TERM or\n"
          "HUP stop the copy and leave no partial file.",
          {TextOperand("CLIP", "which clip?", o.clip),
           {"DEST", "to which folder?", [&o](const std::string& value) { o.destinations.push_back(value); }, true}},
          {FlagOption("--overwrite", "removes the frames of the clip's name that are not this clip's", o.overwrite),
           PluginsOption(o.plugins)}};
}

}  // namespace

int Copy(const Arguments& arguments) {
  CopyOptions options;
  ParseCommandLine(CopyCommand(options), arguments);
  const std::filesystem::path& folder = options.plugins;
  const bool overwrite = options.overwrite;
  std::vector<std::string> places{options.clip};
  // Clip first, destinations from index 1; the parser has made sure there is at least one.
  places.insert(places.end(), options.destinations.begin(), options.destinations.end());
#if !defined(OSPRANE_OFFLOAD)
  (void)overwrite;
  (void)folder;
  (void)places;
  // Thrown after the parse, so --help and usage errors work in this build as well.
  throw ClipError(
      "copy is not available in this build: the verified copy needs xxHash, pugixml and OpenSSL, "
      "which this build has not");
#else
  const ClipSession session(HostKit::Utf8Path(places[0]), folder);
  const std::vector<std::filesystem::path> files = FrameFiles(session);
  if (files.empty()) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frame files");

  // The clip gets a folder of its own in each destination, as the importer names it.
  std::vector<OffloadDestination> destinations;
  for (std::size_t d = 1; d < places.size(); ++d) {
    // If no absolute path can be formed, the path is used as typed instead of ending the copy.
    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(HostKit::Utf8Path(places[d]), error);
    if (error) root = HostKit::Utf8Path(places[d]);
    // The importer answers with a file path; its parent is the folder for the whole clip. The
    // clip's first file stands for the rest.
    destinations.push_back({root, DestinationOf(session, session.Path(), root).parent_path()});
  }

  OffloadResult result;
  {
    const InterruptGuard guard;
    Progress bar("copy", 1000);
    OffloadOptions options;
    options.overwrite = overwrite;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      // Thousandths of the bytes: 512 of 2048 gives 250. A total of 0 shows a full bar and avoids
      // a division by zero.
      bar.Update(total == 0 ? 1000 : static_cast<std::uint32_t>(done * 1000 / total));
    };
    options.stop = [] { return Interrupted(); };
    // A card's damaged frame is copied as it is, and said as the copy reaches it.
    options.starting = [&](std::size_t index) {
      // The index counts in `files`, the same list Offload is given. Damage brings a warning and
      // does not stop the copy.
      if (const auto damage = CheckFrameFile(files[index])) {
        std::fprintf(stderr, "osprane: warning: %s\n", DescribeDamage(files[index], *damage).c_str());
      }
    };
    try {
      result = Offload(files, destinations, options);
    } catch (const OffloadError& error) {
      // Offload's own exception becomes the ClipError that this verb uses for its other failures.
      throw ClipError(error.what());
    }
  }

  // Printed first because the cancel message below refers to these files as "named above".
  for (const auto& leftover : result.leftovers) {
    std::fprintf(stderr, "osprane: the partial file %s could not be removed\n", HostKit::PathText(leftover).c_str());
  }
  int status = 0;
  for (std::size_t d = 0; d < destinations.size(); ++d) {
    const auto& outcome = result.destinations[d];
    const std::string where = HostKit::PathText(destinations[d].folder);
    const std::size_t complete = outcome.copied + outcome.skipped;
    // A stop concerns the whole run, so each destination reports how far it came, counting frames
    // that were already there as complete.
    if (result.stopped) {
      std::fprintf(stderr, "osprane: copy cancelled; %zu of %zu frame files are complete in %s, %s\n", complete,
                   files.size(), where.c_str(),
                   result.leftovers.empty() ? "no partial file left" : "a partial file is left (named above)");
      status = InterruptedStatus();
      continue;
    }
    if (!outcome.errors.empty()) {
      // The first error goes into the closing line, so the others are printed ahead of it. The
      // loop goes on to the next destination, and one failure is enough for status 1.
      for (std::size_t e = 1; e < outcome.errors.size(); ++e) {
        std::fprintf(stderr, "osprane: %s\n", outcome.errors[e].c_str());
      }
      std::fprintf(stderr, "osprane: copy to %s failed: %s; %zu of %zu frame files copied\n", where.c_str(),
                   outcome.errors.front().c_str(), outcome.copied, files.size());
      status = 1;
      continue;
    }
    std::string note;
    // Skipped frames are part of the printed total: 100 files with 40 skipped reads "copied 100
    // frame files ..., 40 of them already there and verified".
    if (outcome.skipped != 0) note += ", " + std::to_string(outcome.skipped) + " of them already there and verified";
    if (outcome.removed != 0) note += ", " + std::to_string(outcome.removed) + " frame files of another take removed";
    std::printf("copied %zu frame files to %s%s\n", files.size(), where.c_str(), note.c_str());
  }
  return status;
#endif
}

}  // namespace osprane
