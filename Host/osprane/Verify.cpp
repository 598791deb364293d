// osprane verify DEST: every file of a folder with an ASC MHL history hashed again from the disk and set
// against the latest record of its path; the findings become the history's next generation.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "AscMhl.h"
#include "ClipSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "FileHash.h"
#include "Interrupt.h"
#include "Progress.h"

namespace osprane {
namespace {

// Parsing puts DEST into the caller's `place`, so that string must outlive the returned command.
Command VerifyCommand(std::string& place) {
  return {"verify",
          "Hashes every file of DEST again, from the disk, and names each one changed, missing or new since DEST's\n"
          "ASC MHL history recorded it (exit status 1 on any); the check becomes the history's next generation.",
          {TextOperand("DEST", "which folder?", place)},
          {}};
}

}  // namespace

int Verify(const Arguments& arguments) {
  std::string place;
  // Parsed ahead of the build check, so a wrong command line is reported as such even where verify
  // is not available.
  ParseCommandLine(VerifyCommand(place), arguments);
#if !defined(OSPRANE_OFFLOAD)
  throw ClipError(
      "verify is not available in this build: it needs xxHash, pugixml and OpenSSL, which this build "
      "has not");
#else
  namespace fs = std::filesystem;
  const fs::path root = HostKit::Utf8Path(place);
  const std::string rootText = HostKit::PathText(root);
  std::error_code error;
  if (!fs::is_directory(root, error)) throw ClipError("no such folder: " + rootText);
  try {
    MhlHistory history = MhlHistory::Load(root);
    // Stops before any file is hashed and before Append, so a folder without a history does not
    // gain one from a check.
    if (history.Empty()) {
      throw ClipError("no ASC MHL record in " + rootText + " (no " + std::string(kMhlFolder) + "/" + kMhlChainFile +
                      "): nothing to verify against");
    }
    // The search for missing files below is a binary search over these names, so they have to be
    // in ascending order.
    const std::vector<std::string> names = FilesToRecord(root);
    // Taken before the append, so missing files and the closing count are measured against the
    // earlier generations, not the one this check writes.
    const auto recorded = history.Recorded();
    // One time for the whole generation, from before the first file; each record also gets the
    // time its own hash was finished.
    const auto now = std::chrono::system_clock::now();
    std::vector<MhlFileRecord> records;
    std::vector<std::string> findings;
    std::size_t changed = 0, missing = 0, added = 0;
    {
      const InterruptGuard guard;
      Progress bar("verify", static_cast<std::uint32_t>(names.size()));
      for (const auto& name : names) {
        // Asked before each file. Returning here skips Append, so a cancelled check leaves the
        // history as it was, however many files were already hashed.
        if (Interrupted()) {
          std::fprintf(stderr, "osprane: verify cancelled after %zu of %zu files; no record written\n", records.size(),
                       names.size());
          return InterruptedStatus();
        }
        const fs::path file = root / HostKit::Utf8Path(name);
        MhlFileRecord record;
        record.path = name;
        record.size = fs::file_size(file, error);
        const auto modified = fs::last_write_time(file, error);
        if (error) throw OffloadError("cannot read " + HostKit::PathText(file) + ": " + error.message());
        record.modified = IsoDate(modified);
        record.xxh64 = HashText(HashFileFromDisk(file));
        // Sets the file's hash against its history. "failed" counts as changed and "original" as
        // new; any other action goes into the record without a finding.
        record.action = history.ActionFor(name, record.xxh64);
        record.hashDate = IsoDate(std::chrono::system_clock::now());
        const MhlFileRecord* latest = history.Latest(name);
        if (record.action == "failed") {
          ++changed;
          // Relies on the history having a latest record for every path whose action is "failed";
          // `latest` is not tested for null.
          findings.push_back("changed: " + HostKit::PathText(file) + " (xxh64 " + record.xxh64 + ", recorded " +
                             latest->xxh64 + ")");
        } else if (record.action == "original") {
          ++added;
          findings.push_back("new: " + HostKit::PathText(file) + " (not in the record)");
        }
        records.push_back(std::move(record));
        bar.Update(static_cast<std::uint32_t>(records.size()));
      }
    }
    // The loop above sees only files on the disk, so this one goes the other way. With a, b, c
    // recorded and a, c, d on the disk, d was found new above and b is found missing here. A
    // missing file gets a finding but no entry in `records`.
    for (const auto& [name, record] : recorded) {
      if (!std::binary_search(names.begin(), names.end(), name)) {
        ++missing;
        findings.push_back("missing: " + HostKit::PathText(root / HostKit::Utf8Path(name)) + " (recorded " +
                           record->xxh64 + ")");
      }
    }
    // Appended whether or not there are findings, so a failed check is recorded too. It precedes
    // the report because both outcomes name the generation written.
    const fs::path written = history.Append("in-place", records, now);
    const std::string generation = HostKit::PathText(written.filename());
    if (findings.empty()) {
      std::printf("verified %zu files in %s: all as recorded (%s)\n", records.size(), rootText.c_str(),
                  generation.c_str());
      return 0;
    }
    for (const auto& finding : findings) std::fprintf(stderr, "osprane: %s\n", finding.c_str());
    // The total is the number of paths recorded earlier, not of files hashed: with 10 recorded, 1
    // missing and 2 new, 11 files are hashed and the line says "of 10".
    std::fprintf(stderr, "osprane: verify %s failed: %zu changed, %zu missing, %zu new of %zu files recorded (%s)\n",
                 rootText.c_str(), changed, missing, added, recorded.size(), generation.c_str());
    return 1;
  } catch (const OffloadError& failure) {
    throw ClipError(failure.what());
  }
#endif
}

}  // namespace osprane
