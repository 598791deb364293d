// The ASC Media Hash List (version 2.0) history of a folder: its `ascmhl` subfolder with one generation file
// per process that copied into or checked the folder, and the chain file that lists each generation with the
// C4 ID of its bytes, so that a record changed after the fact is found.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace osprane {

inline constexpr const char* kMhlFolder = "ascmhl";
inline constexpr const char* kMhlChainFile = "ascmhl_chain.xml";

// One file of a generation.
struct MhlFileRecord {
  std::string path;  // relative to the folder holding `ascmhl`, with '/'
  std::uint64_t size = 0;
  std::string modified;  // ISO 8601, UTC
  std::string xxh64;     // 16 lower-case hexadecimal digits
  std::string action;    // "original", "verified" or "failed"
  std::string hashDate;  // ISO 8601, UTC
};

struct MhlGeneration {
  unsigned number = 0;
  std::string fileName;
  std::string creationDate, hostName, tool, toolVersion;
  std::string process;  // "transfer" or "in-place"
  std::vector<std::string> ignore;
  std::vector<MhlFileRecord> files;
};

class MhlHistory {
 public:
  // The history kept in `root`/ascmhl; empty when there is none. Throws OffloadError for one that does not
  // hold together: a generation the chain lists that is missing, whose bytes are not those the chain
  // recorded, or a file that is not ASC MHL.
  static MhlHistory Load(const std::filesystem::path& root);

  bool Empty() const { return mGenerations.empty(); }
  const std::vector<MhlGeneration>& Generations() const { return mGenerations; }
  // The latest record of `path` that did not fail its check, which a new generation checks the file against;
  // null when there is none.
  const MhlFileRecord* Latest(const std::string& path) const;
  // Every path the history records, with its latest record: the files the folder should hold. Frames of a
  // clip's name that a later copy into their folder does not list are left out (that copy replaced the take).
  std::map<std::string, const MhlFileRecord*> Recorded() const;
  // The action a file with this hash gets in a new generation: "verified" when it is what the latest record
  // of its path holds, "failed" when it is not, "original" when the path is new to the history.
  std::string ActionFor(const std::string& path, const std::string& xxh64) const;

  // Writes the next generation (process "transfer" or "in-place") with `files`, and adds it to the chain;
  // each file is written under a temporary name and renamed, so a stop leaves the old history whole.
  // Returns the generation file's path. Throws OffloadError.
  std::filesystem::path Append(const std::string& process, const std::vector<MhlFileRecord>& files,
                               std::chrono::system_clock::time_point now);

 private:
  std::filesystem::path mRoot;
  std::vector<MhlGeneration> mGenerations;
  std::vector<std::pair<std::string, std::string>> mChain;  // file name, C4 ID
};

// ISO 8601 in UTC with its zone: 2026-12-24T16:40:05Z.
std::string IsoDate(std::chrono::system_clock::time_point time);
std::string IsoDate(std::filesystem::file_time_type time);

// The folder's files (regular files, any depth, paths relative with '/'), without the ones an ASC MHL history
// leaves out: `ascmhl` and the operating systems' folder notes.
std::vector<std::string> FilesToRecord(const std::filesystem::path& root);

}  // namespace osprane
