// A project file: the source settings record the host keeps for each clip, keyed by the clip's first frame
// file. Text, one clip a line: 64 hexadecimal digits (the 32 bytes), a space, the path.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ClipSession.h"

namespace osprane {

class Project {
 public:
  // The project in `path`, empty when the file does not exist. Throws ClipError for a file that is no project
  // file (naming the line), or that cannot be read.
  static Project Load(const std::filesystem::path& path);

  std::optional<SettingsBytes> Find(const std::string& key) const;
  // Throws ClipError for a key the file cannot hold (a line break in a path).
  void Store(const std::string& key, const SettingsBytes& record);

  // Writes the project under a temporary name beside `path`, then renames it: the file is either the old
  // project or the new one. Throws ClipError when it cannot.
  void Save(const std::filesystem::path& path) const;

 private:
  std::map<std::string, SettingsBytes> mRecords;
};

// The key of a clip in a project: its first frame file's full path.
std::string ProjectKey(const ClipSession& session);

// The stored record of the clip at `clip` in the project `projectPath` (nothing when no path is given or the
// clip has none). Opens the clip twice at most: once for its key.
std::optional<SettingsBytes> StoredRecord(const std::optional<std::filesystem::path>& projectPath,
                                          const std::filesystem::path& clip,
                                          const std::filesystem::path& pluginFolder);

}  // namespace osprane
