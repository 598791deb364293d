// The verified copy of a clip's frame files into one or more destinations, as an offload from a camera card
// must be: a destination holding frames of another take is refused before anything is written, every file is
// hashed while it is read (once, whatever the number of destinations), written under a temporary name,
// flushed and read back from the disk, and takes its name only when the two hashes agree; each destination's
// ASC MHL history then gains a generation recording what it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FileHash.h"

namespace osprane {

struct OffloadDestination {
  std::filesystem::path root;    // the folder named by the user: it keeps the ASC MHL history
  std::filesystem::path folder;  // where the frame files go: the clip's own folder inside `root`
};

struct OffloadOptions {
  // Frame files of the clip's name that differ from the clip's, or that it does not have, are removed
  // instead of refusing the destination.
  bool overwrite = false;
  // Called with each written temporary file once it is on the disk and before it is read back.
  std::function<void(const std::filesystem::path& written)> beforeReadBack;
  // Bytes of the source read so far, of the total to read; also once with 0 before the first.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // Called with the index of each frame file as its copy begins.
  std::function<void(std::size_t file)> starting;
  // Polled between chunks: answering true stops the copy, leaving no partial file.
  std::function<bool()> stop;
};

struct OffloadResult {
  struct Destination {
    std::size_t copied = 0;   // files this copy wrote and verified
    std::size_t skipped = 0;  // files already there with the same bytes
    std::size_t removed = 0;  // stale or differing frames removed (overwrite)
    std::vector<std::string> errors;
    std::filesystem::path record;  // the generation written, when the copy succeeded
  };
  std::vector<Destination> destinations;
  bool stopped = false;
  // Temporary files that could not be removed.
  std::vector<std::filesystem::path> leftovers;
};

// Copies `files` (a clip's frame files, in frame order, all in one folder) into every destination. Throws
// OffloadError, before any file is written, for a destination that is the clip's folder or inside it, one
// named twice, one whose ASC MHL history does not hold together, or (without overwrite) one that holds a
// frame file of the clip's name that differs from the clip's: the message names the first such file.
OffloadResult Offload(const std::vector<std::filesystem::path>& files,
                      const std::vector<OffloadDestination>& destinations, const OffloadOptions& options);

// Whether `inner` is `outer` or lies inside it, after links and dots are resolved as far as they exist.
bool IsSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace osprane
