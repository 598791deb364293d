/*
 * Keeps settings records in a map from clip key to 32 bytes and moves that map to and from a
 * line-based text file. Loading checks the header and each record line and reports the first bad
 * one by number. Saving rewrites the whole file from the map, so a change means loading, storing
 * and saving in that order. The key comes from an open clip, which is why looking up a record
 * opens a session first.
 */
#include "Project.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include <HostKit/Plugin.h>

#include "ProjectQueries.h"

namespace osprane {
namespace {

constexpr const char* kHeader = "osprane project 1";

// Takes either letter case, though Save writes lower case; -1 marks a character that is no digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Project Project::Load(const std::filesystem::path& path) {
  Project project;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return project;
  const std::string name = HostKit::PathText(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ClipError("cannot read project file " + name);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The file is read in binary, so a line that ends in CR LF still carries its CR here; left in
    // place it would spoil the header comparison and become part of the path.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto bad = [&](const std::string& why) {
      return ClipError("project file " + name + ", line " + std::to_string(number) + ": " + why);
    };
    if (number == 1) {
      if (line != kHeader) throw bad(std::string("not a project file (it starts with \"") + kHeader + "\")");
      continue;
    }
    if (line.empty()) continue;
    SettingsBytes record{};
    // 66 is 64 digits, the space and at least one path character; the length test must come first,
    // as it guards the index.
    if (line.size() < 66 || line[64] != ' ') throw bad("expected 64 hexadecimal digits, a space and a path");
    for (std::size_t i = 0; i < record.size(); ++i) {
      const int high = HexDigit(line[2 * i]), low = HexDigit(line[2 * i + 1]);
      if (high < 0 || low < 0) throw bad("expected 64 hexadecimal digits, a space and a path");
      record[i] = static_cast<unsigned char>(high * 16 + low);
    }
    // Everything after the space is the path, further spaces included. When a key occurs twice,
    // the later line wins.
    project.mRecords[line.substr(65)] = record;
  }
  // getline stops alike at the end of the file and on a read error; only the latter sets bad().
  if (in.bad()) throw ClipError("cannot read project file " + name);
  if (number == 0) throw ClipError("project file " + name + " is empty");
  return project;
}

std::optional<SettingsBytes> Project::Find(const std::string& key) const {
  auto it = mRecords.find(key);
  if (it == mRecords.end()) return std::nullopt;
  return it->second;
}

void Project::Store(const std::string& key, const SettingsBytes& record) {
  // A line break inside a key would split its record in two when the file is loaded.
  if (key.find_first_of("\r\n") != std::string::npos) throw ClipError("a project cannot hold a path with a line break");
  mRecords[key] = record;
}

void Project::Save(const std::filesystem::path& path) const {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kHeader << "\n";
    for (const auto& [key, record] : mRecords) {
      char hex[3];
      for (const unsigned char byte : record) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        out << hex;
      }
      out << ' ' << key << "\n";
    }
    // Closing flushes, so the test below also catches a failure of the last write, as well as a
    // file that never opened. The stream must be closed before the rename.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw ClipError("cannot write project file " + HostKit::PathText(path));
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ClipError("cannot write project file " + HostKit::PathText(path) + ": " + error.message());
  }
}

std::string ProjectKey(const ClipSession& session) {
  const auto files = FrameFiles(session);
  // A clip that lists no frame files is keyed by its own path.
  return HostKit::PathText(files.empty() ? session.Path() : files.front());
}

std::optional<SettingsBytes> StoredRecord(const std::optional<std::filesystem::path>& projectPath,
                                          const std::filesystem::path& clip,
                                          const std::filesystem::path& pluginFolder) {
  if (!projectPath) return std::nullopt;
  const Project project = Project::Load(*projectPath);
  // This session serves only to work out the key and closes on return.
  const ClipSession probe(clip, pluginFolder);
  return project.Find(ProjectKey(probe));
}

}  // namespace osprane
