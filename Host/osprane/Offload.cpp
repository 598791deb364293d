/*
 * Copies a clip's frame files to several destinations while reading the source, and checks each
 * written copy by reading it back. Run::Go fixes the order: places checked, histories loaded and
 * all destinations surveyed before Clean removes or Copy writes anything, so a refusal, which is
 * thrown, leaves the destinations untouched. After that a failure belongs to one destination: Fail
 * flags it in mFailed, Copy and Record pass over it, and the others go on. mSkip carries what
 * Survey found to Copy; mSourceHashes carries the source's digests from Survey and Copy to Finish
 * and Record.
 */
#include "Offload.h"

#if defined(OSPRANE_OFFLOAD)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "AscMhl.h"
#include "FrameFileCheck.h"

namespace osprane {
namespace {

namespace fs = std::filesystem;

// 4 MiB: the most read at once, and so the most copied between two polls of `stop` or two progress
// calls.
constexpr std::size_t kChunk = 4u << 20;

// weakly_canonical resolves links in the part of the path that exists and tidies the rest by text,
// so a destination folder not created yet can be compared too. When resolving fails, the path is
// only normalised as text.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

// Both sides are resolved first, so a root reached through a link still gives a plain relative
// name: /mnt/d/A001/x.ari under /mnt/d is "A001/x.ari".
std::string RelativeName(const fs::path& file, const fs::path& root) {
  return Resolved(file).lexically_relative(Resolved(root)).generic_string();
}

// One temporary file being written for one destination.
struct OpenTarget {
  // Index into mDestinations, mFailed and the result's destinations alike.
  std::size_t destination;
  fs::path temporary;
  // -1 once closed; Copy's loops take that as the sign that this target has dropped out.
  int descriptor = -1;
};

// write may take less than it is given: of 4 MiB it may put 1, and the loop goes on with the other
// 3. An interrupted call is repeated. After a false return the caller reads errno for the reason.
bool WriteAll(int descriptor, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(descriptor, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// What the user is told about a destination file: the folder as given, the name after it.
std::string Named(const fs::path& folder, const std::string& name) {
  return HostKit::PathText(folder / HostKit::Utf8Path(name));
}

// The state of one Offload call. It refers to the caller's arguments without copying them, so it
// must not outlive them, and Go moves the result out, so it runs once.
class Run {
 public:
  // The name pattern comes from the first file, so `files` must not be empty; Offload answers that
  // case before a Run is made.
  Run(const std::vector<fs::path>& files, const std::vector<OffloadDestination>& destinations,
      const OffloadOptions& options)
      : mFiles(files),
        mDestinations(destinations),
        mOptions(options),
        mPattern(files.front()),
        mSourceHashes(files.size()),
        mSkip(destinations.size(), std::vector<bool>(files.size(), false)),
        mFailed(destinations.size(), false) {
    mResult.destinations.resize(destinations.size());
    for (std::size_t i = 0; i < files.size(); ++i) mIndex[HostKit::PathText(files[i].filename())] = i;
  }

  OffloadResult Go() {
    CheckPlaces();
    for (const auto& destination : mDestinations) mHistories.push_back(MhlHistory::Load(destination.root));
    // The lists are held back until all destinations are surveyed: were Clean run straight after
    // its own Survey, a refusal by the second destination would come when the first had already
    // lost frames.
    std::vector<std::vector<std::string>> remove(mDestinations.size());
    for (std::size_t d = 0; d < mDestinations.size(); ++d) {
      remove[d] = Survey(d);
      mResult.destinations[d].skipped = static_cast<std::size_t>(std::count(mSkip[d].begin(), mSkip[d].end(), true));
    }
    for (std::size_t d = 0; d < mDestinations.size(); ++d) Clean(d, remove[d]);
    Copy();
    // A stopped copy leaves the histories as they were, since a generation lists the whole clip.
    if (!mResult.stopped) {
      for (std::size_t d = 0; d < mDestinations.size(); ++d) Record(d);
    }
    return std::move(mResult);
  }

 private:
  void CheckPlaces() {
    const fs::path source = Resolved(mFiles.front().parent_path());
    std::vector<fs::path> seen;
    for (const auto& destination : mDestinations) {
      const std::string name = HostKit::PathText(destination.root);
      // Root and folder are both tested, and the cases below only choose the message. With the
      // clip in /card/A001, the root /card/A001 is the clip's own folder; the root /card with the
      // folder /card/A001 would write over the originals; the root /card/A001/copy lies inside the
      // clip.
      if (IsSameOrInside(destination.folder, source) || IsSameOrInside(destination.root, source)) {
        const std::string clipFolder = HostKit::PathText(source);
        if (Resolved(destination.root) == source) {
          throw OffloadError("copy refused: the destination " + name + " is the clip's own folder");
        }
        if (Resolved(destination.folder) == source) {
          throw OffloadError("copy refused: a copy into " + name + " would go into " + clipFolder +
                             ", the clip's own folder, over the camera originals");
        }
        throw OffloadError("copy refused: the destination " + name + " is inside the clip's folder " + clipFolder);
      }
      // Duplicates are found by resolved folder, so one folder named once directly and once
      // through a link is caught.
      const fs::path folder = Resolved(destination.folder);
      if (std::find(seen.begin(), seen.end(), folder) != seen.end()) {
        throw OffloadError("copy refused: the destination " + name + " is named twice");
      }
      seen.push_back(folder);
    }
  }

  // Hashes a source file on first need and keeps the digest, so a second destination holding the
  // same frame costs no second reading.
  std::uint64_t SourceHash(std::size_t index) {
    if (!mSourceHashes[index]) mSourceHashes[index] = HashFileFromDisk(mFiles[index]);
    return *mSourceHashes[index];
  }

  // Frames of the clip's name already in the destination: the same bytes are kept and skipped, the others
  // refuse the destination (or, to be overwritten, are listed for removal).
  std::vector<std::string> Survey(std::size_t d) {
    const fs::path& folder = mDestinations[d].folder;
    std::vector<std::string> names;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return {};
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = HostKit::PathText(entry.path().filename());
      if (mPattern.Matches(name)) names.push_back(name);
    }
    // Directory order is arbitrary; sorting makes the refusal name the first offending file by
    // name.
    std::sort(names.begin(), names.end());
    std::vector<std::string> differing;
    for (const auto& name : names) {
      const fs::path there = folder / HostKit::Utf8Path(name);
      const auto index = mIndex.find(name);
      std::string why;
      // The cheap tests come first: the contents are read only when the name is known and the
      // sizes agree.
      if (!fs::is_regular_file(there, error)) {
        why = "is not a file";
      } else if (index == mIndex.end()) {
        why = "is a frame this clip does not have (another take?)";
      } else if (fs::file_size(there, error) != fs::file_size(mFiles[index->second], error)) {
        why = "differs in size from the clip's frame (another take?)";
      } else if (HashFileFromDisk(there) != SourceHash(index->second)) {
        why = "differs from the clip's frame (another take?)";
      } else {
        mSkip[d][index->second] = true;
        continue;
      }
      if (!mOptions.overwrite) {
        throw OffloadError("copy to " + HostKit::PathText(folder) + " refused: " + Named(folder, name) + " " + why +
                           "; --overwrite replaces the frames there with this clip's");
      }
      differing.push_back(name);
    }
    return differing;
  }

  // Temporary files of an earlier copy that was stopped hard go first, then what overwrite replaces.
  void Clean(std::size_t d, const std::vector<std::string>& differing) {
    const fs::path& folder = mDestinations[d].folder;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
    // Collected first and removed afterwards, so the folder does not change under the iterator.
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (mPattern.MatchesTemporary(HostKit::PathText(entry.path().filename()))) leftovers.push_back(entry.path());
    }
    for (const auto& leftover : leftovers) {
      // remove also answers false for a file already gone, without an error; only a real failure
      // is reported, and it does not fail the destination.
      if (!fs::remove(leftover, error) && error) mResult.leftovers.push_back(leftover);
    }
    for (const auto& name : differing) {
      const fs::path there = folder / HostKit::Utf8Path(name);
      // remove_all, because an entry listed as "not a file" may be a folder with contents.
      if (fs::remove_all(there, error) == static_cast<std::uintmax_t>(-1) || error) {
        Fail(d, "cannot remove " + HostKit::PathText(there) + ": " + error.message());
      } else {
        ++mResult.destinations[d].removed;
      }
    }
  }

  // Nothing clears the flag again: the destination gets no further files and no generation, though
  // files already finished stay there. Several messages may gather.
  void Fail(std::size_t d, std::string message) {
    mFailed[d] = true;
    mResult.destinations[d].errors.push_back(std::move(message));
  }

  // Closes the file if it is still open, then removes it. Finish also calls this after its own
  // close, when the descriptor is -1 and only the removal is left.
  void Abandon(OpenTarget& target) {
    if (target.descriptor >= 0) ::close(target.descriptor);
    target.descriptor = -1;
    std::error_code error;
    if (!fs::remove(target.temporary, error) && error) mResult.leftovers.push_back(target.temporary);
  }

  void Copy() {
    std::uint64_t total = 0, done = 0;
    std::error_code error;
    for (std::size_t i = 0; i < mFiles.size(); ++i) {
      for (std::size_t d = 0; d < mDestinations.size(); ++d) {
        // A file counts once however many destinations need it, as progress is measured in bytes
        // read: 12 MB missing from two destinations adds 12, not 24.
        if (!mSkip[d][i]) {
          const std::uintmax_t size = fs::file_size(mFiles[i], error);
          if (!error) total += size;
          break;
        }
      }
    }
    if (mOptions.progress) mOptions.progress(0, total);
    for (std::size_t d = 0; d < mDestinations.size(); ++d) {
      // Success is judged by the folder being there afterwards, which also covers one that existed
      // before.
      fs::create_directories(mDestinations[d].folder, error);
      if (!fs::is_directory(mDestinations[d].folder, error)) {
        Fail(d, "the destination could not be written (cannot create the folder " +
                    HostKit::PathText(mDestinations[d].folder) + ")");
      }
    }
    std::vector<unsigned char> chunk(kChunk);
    for (std::size_t i = 0; i < mFiles.size() && !mResult.stopped; ++i) {
      const std::string name = HostKit::PathText(mFiles[i].filename());
      std::vector<OpenTarget> targets;
      for (std::size_t d = 0; d < mDestinations.size(); ++d) {
        if (mFailed[d] || mSkip[d][i]) continue;
        OpenTarget target{d, TemporaryCopyName(mDestinations[d].folder / mFiles[i].filename())};
        // O_EXCL refuses a name that exists, so a leftover that Clean could not remove fails the
        // destination instead of being written into.
        target.descriptor = ::open(target.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (target.descriptor < 0) {
          Fail(d, "the destination could not be written (" + Named(mDestinations[d].folder, name) + ": " +
                      DescribeFileError(errno) + ")");
          continue;
        }
        targets.push_back(std::move(target));
      }
      // With no destination left to write this file, the source is not opened and `starting` is
      // not called.
      if (targets.empty()) continue;
      if (mOptions.starting) mOptions.starting(i);

      const int source = ::open(mFiles[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (source < 0) {
        // Taken before Abandon, whose close and remove may change errno.
        const std::string why = DescribeFileError(errno);
        for (auto& target : targets) {
          Abandon(target);
          Fail(target.destination, "cannot read " + HostKit::PathText(mFiles[i]) + ": " + why);
        }
        continue;
      }
      (void)::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
      Xxh64 hash;
      for (;;) {
        if (mOptions.stop && mOptions.stop()) {
          mResult.stopped = true;
          break;
        }
        const ssize_t got = ::read(source, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          const std::string why = DescribeFileError(errno);
          for (auto& target : targets) {
            if (target.descriptor < 0) continue;
            Abandon(target);
            Fail(target.destination, "cannot read " + HostKit::PathText(mFiles[i]) + ": " + why);
          }
          break;
        }
        if (got == 0) break;
        // The hash is fed from the same buffer that is written, so it describes the very bytes the
        // destinations were handed.
        hash.Update(chunk.data(), static_cast<std::size_t>(got));
        for (auto& target : targets) {
          if (target.descriptor < 0) continue;
          if (!WriteAll(target.descriptor, chunk.data(), static_cast<std::size_t>(got))) {
            const std::string why = DescribeFileError(errno);
            Abandon(target);
            Fail(target.destination, "the destination could not be written (" +
                                         Named(mDestinations[target.destination].folder, name) + ": " + why + ")");
          }
        }
        done += static_cast<std::uint64_t>(got);
        if (mOptions.progress) mOptions.progress(done, total);
      }
      ::close(source);
      // The file in progress is dropped everywhere; files finished earlier keep their names.
      if (mResult.stopped) {
        for (auto& target : targets) {
          if (target.descriptor >= 0) Abandon(target);
        }
        break;
      }
      // Set before Finish, which compares the read-back with it.
      mSourceHashes[i] = hash.Digest();
      for (auto& target : targets) {
        if (target.descriptor >= 0) Finish(target, i);
      }
    }
  }

  // The written file, flushed and dropped from the cache, is read back and takes its name only when it
  // holds what the source held.
  void Finish(OpenTarget& target, std::size_t i) {
    const std::size_t d = target.destination;
    const std::string name = HostKit::PathText(mFiles[i].filename());
    const fs::path final = mDestinations[d].folder / mFiles[i].filename();
    // The flush comes before the cache is dropped: pages not yet written out cannot be dropped,
    // and the read-back would then see memory rather than the disk.
    if (::fsync(target.descriptor) != 0) {
      const std::string why = DescribeFileError(errno);
      Abandon(target);
      Fail(d, "the destination could not be written (" + HostKit::PathText(final) + ": " + why + ")");
      return;
    }
    DropCachedPages(target.descriptor);
    const int closed = ::close(target.descriptor);
    // Cleared before the result is looked at, so that Abandon does not close the same number
    // twice; close itself can report a late write error.
    target.descriptor = -1;
    if (closed != 0) {
      const std::string why = DescribeFileError(errno);
      Abandon(target);
      Fail(d, "the destination could not be written (" + HostKit::PathText(final) + ": " + why + ")");
      return;
    }
    if (mOptions.beforeReadBack) mOptions.beforeReadBack(target.temporary);
    std::uint64_t readBack = 0;
    try {
      readBack = HashFileFromDisk(target.temporary);
    } catch (const OffloadError& error) {
      Abandon(target);
      Fail(d, error.what());
      return;
    }
    if (readBack != *mSourceHashes[i]) {
      Abandon(target);
      Fail(d, HostKit::PathText(final) + " did not read back as written: xxh64 " + HashText(readBack) +
                  " on the disk, " + HashText(*mSourceHashes[i]) + " in the source; the copy is not kept");
      return;
    }
    std::error_code error;
    // The time is set while the file still has its temporary name, so the final name appears with
    // it in place. A failure to read the source's time falls through to the same check.
    const auto modified = fs::last_write_time(mFiles[i], error);
    if (!error) fs::last_write_time(target.temporary, modified, error);
    if (error) {
      Abandon(target);
      Fail(d, "cannot keep the modification time of " + HostKit::PathText(final) + ": " + error.message());
      return;
    }
    fs::rename(target.temporary, final, error);
    if (error) {
      Abandon(target);
      Fail(d, "cannot name the copy " + HostKit::PathText(final) + ": " + error.message());
      return;
    }
    ++mResult.destinations[d].copied;
  }

  void Record(std::size_t d) {
    auto& result = mResult.destinations[d];
    if (mFailed[d]) return;
    const OffloadDestination& destination = mDestinations[d];
    // The names are on the disk once the folder's entries are.
    if (const int folder = ::open(destination.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
      (void)::fsync(folder);
      ::close(folder);
    }
    // One moment for all the records and the generation, so their dates agree.
    const auto now = std::chrono::system_clock::now();
    std::vector<MhlFileRecord> records;
    std::error_code error;
    for (std::size_t i = 0; i < mFiles.size(); ++i) {
      const fs::path there = destination.folder / mFiles[i].filename();
      MhlFileRecord record;
      record.path = RelativeName(there, destination.root);
      record.size = fs::file_size(there, error);
      const auto modified = fs::last_write_time(there, error);
      if (error) {
        Fail(d, "cannot read " + HostKit::PathText(there) + ": " + error.message());
        return;
      }
      record.modified = IsoDate(modified);
      // Set for each file here: in a destination that has not failed, a file was either skipped,
      // hashed by Survey, or copied, hashed by Copy.
      record.xxh64 = HashText(*mSourceHashes[i]);
      record.action = mHistories[d].ActionFor(record.path, record.xxh64) == "verified" ? "verified" : "original";
      record.hashDate = IsoDate(now);
      records.push_back(std::move(record));
    }
    try {
      // A failed append becomes this destination's error; the copied files stay.
      result.record = mHistories[d].Append("transfer", records, now);
    } catch (const OffloadError& failure) {
      Fail(d, failure.what());
    }
  }

  const std::vector<fs::path>& mFiles;
  const std::vector<OffloadDestination>& mDestinations;
  const OffloadOptions& mOptions;
  FrameNamePattern mPattern;
  // File name to position in mFiles; names are unique because the files share one folder.
  std::map<std::string, std::size_t> mIndex;
  std::vector<std::optional<std::uint64_t>> mSourceHashes;
  std::vector<std::vector<bool>> mSkip;  // [destination][file]: the same bytes are there already
  std::vector<bool> mFailed;
  std::vector<MhlHistory> mHistories;
  OffloadResult mResult;
};

}  // namespace

// Compares whole path components: for the outer /a/b, the inner /a/b/c gives "c" and /a/b itself
// ".", both true, while /a/bc gives "../bc", which a text prefix test would take for inside. An
// empty relative path means there is none, and answers false.
bool IsSameOrInside(const fs::path& inner, const fs::path& outer) {
  const fs::path relative = Resolved(inner).lexically_relative(Resolved(outer));
  return !relative.empty() && *relative.begin() != "..";
}

OffloadResult Offload(const std::vector<fs::path>& files, const std::vector<OffloadDestination>& destinations,
                      const OffloadOptions& options) {
  // No files: one blank entry per destination, without checking the places.
  if (files.empty()) return OffloadResult{std::vector<OffloadResult::Destination>(destinations.size()), false, {}};
  return Run(files, destinations, options).Go();
}

}  // namespace osprane
#endif
