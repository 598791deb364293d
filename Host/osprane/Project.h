// A project file: the source settings record the host keeps for each clip, keyed by the clip's first frame
// file as its canonical path. Text, one clip a line: 64 hexadecimal digits (the 32 bytes), a space, the path,
// in which a byte below 0x20, 0x7F and '%' are written as %XX (version 2; version 1 files, without the
// escapes, are read too).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ClipSession.h"

namespace osprane {

class Project {
 public:
  enum class Missing { kRefuse, kEmpty };
  // The project in `path`. A missing file is an error (kRefuse) or an empty project (kEmpty). Throws
  // ClipError for a file that is no project file (naming the line), or that cannot be read.
  static Project Load(const std::filesystem::path& path, Missing missing = Missing::kRefuse);

  std::optional<SettingsBytes> Find(const std::string& key) const;
  void Store(const std::string& key, const SettingsBytes& record);

  // Writes the project under a temporary name of its own beside `path`, flushed to the disk, then renames
  // it: the file is either the old project or the new one. Throws ClipError when it cannot.
  void Save(const std::filesystem::path& path) const;

 private:
  std::map<std::string, SettingsBytes> mRecords;
};

// While one lives, no other osprane writes the project `path`: an exclusive lock on `path`.lock, waited for.
// Writers load, change and save the project under it, so that two at once keep both their records.
class ProjectLock {
 public:
  explicit ProjectLock(const std::filesystem::path& path);
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  std::intptr_t mHandle;
};

// The key of a clip in a project: its first frame file's canonical path (links, "." and ".." resolved), so
// that every way of naming the clip finds its record.
std::string ProjectKey(const ClipSession& session);

// The stored record of the clip at `clip` in the project `projectPath` (nothing when no path is given or the
// clip has none). Opens the clip twice at most: once for its key. Throws ClipError for a project file that is
// missing, and for a record that the importer would not develop with, naming the field, its value and the
// accepted range, before anything is imported.
std::optional<SettingsBytes> StoredRecord(const std::optional<std::filesystem::path>& projectPath,
                                          const std::filesystem::path& clip, const std::filesystem::path& pluginFolder);

// Throws that ClipError for a record of the project with a problem.
void CheckStoredRecord(const SettingsBytes& record, const std::filesystem::path& projectPath, const std::string& key);

}  // namespace osprane
