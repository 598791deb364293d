/*
 * Reads and writes a text file of 32-byte settings records and guards it with a separate lock
 * file. Load parses the lines into a map and Save writes the whole map back. Neither takes the
 * lock: a caller that changes the project holds one ProjectLock from Load to Save, or a record
 * saved by another process in between is lost. StoredRecord reads without the lock, relying on
 * Save to replace the file in one rename.
 */
#include "Project.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "FileHash.h"
#include "FrameFileCheck.h"
#include "ProjectQueries.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

constexpr const char* kHeaderVersion1 = "osprane project 1";
constexpr const char* kHeader = "osprane project 2";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that would end or blur a line, and the escape itself, as %XX; every other byte as it is.
std::string EscapeKey(const std::string& key) {
  std::string text;
  for (const char c : key) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test below
    // 0x20. The key "50%" followed by a line feed becomes "50%25%0A".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

// Undoes EscapeKey in one pass and does not look at decoded bytes again: "%2541" gives "%41", not
// "A".
std::optional<std::string> UnescapeKey(const std::string& text) {
  std::string key;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      key += text[i];
      continue;
    }
    // The length test comes first, so both digits exist before they are read: in "a%4" the '%' is
    // at 1, and 1 + 2 >= 3 refuses it.
    if (i + 2 >= text.size() + 0 || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) return std::nullopt;
    key += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
    i += 2;
  }
  return key;
}

}  // namespace

Project Project::Load(const std::filesystem::path& path, Missing missing) {
  Project project;
  const std::string name = HostKit::PathText(path);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    if (missing == Missing::kEmpty) return project;
    throw ClipError("project file " + name + " does not exist");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ClipError("cannot read project file " + name);
  std::string line;
  int number = 0;
  bool escaped = true;
  while (std::getline(in, line)) {
    ++number;
    const auto bad = [&](const std::string& why) {
      return ClipError("project file " + name + ", line " + std::to_string(number) + ": " + why);
    };
    if (number == 1) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == kHeaderVersion1) {
        // Version 1 paths are taken literally: "50%25" there means those five characters. Save
        // writes them back escaped, under the version 2 header.
        escaped = false;
      } else if (line != kHeader) {
        throw bad(std::string("not a project file (it starts with \"") + kHeader + "\")");
      }
      continue;
    }
    // A version 1 file may come with Windows line ends; a version 2 key holds no raw carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    SettingsBytes record{};
    // 64 digits, the space and at least one path byte make 66. This also keeps the digit reads
    // below, up to index 63, inside the line.
    if (line.size() < 66 || line[64] != ' ') throw bad("expected 64 hexadecimal digits, a space and a path");
    for (std::size_t i = 0; i < record.size(); ++i) {
      const int high = HexDigit(line[2 * i]), low = HexDigit(line[2 * i + 1]);
      if (high < 0 || low < 0) throw bad("expected 64 hexadecimal digits, a space and a path");
      record[i] = static_cast<unsigned char>(high * 16 + low);
    }
    const auto key = escaped ? UnescapeKey(line.substr(65)) : std::optional<std::string>(line.substr(65));
    if (!key) throw bad("a '%' in the path is not followed by two hexadecimal digits");
    // When a key occurs twice, the later line wins.
    project.mRecords[*key] = record;
  }
  // getline stops alike at the end of the file and at a read error; bad() tells them apart, so a
  // partly read file is not taken as complete.
  if (in.bad()) throw ClipError("cannot read project file " + name);
  // A file of zero bytes is refused even with kEmpty; a header alone is a valid project without
  // records.
  if (number == 0) throw ClipError("project file " + name + " is empty");
  return project;
}

std::optional<SettingsBytes> Project::Find(const std::string& key) const {
  auto it = mRecords.find(key);
  if (it == mRecords.end()) return std::nullopt;
  return it->second;
}

void Project::Store(const std::string& key, const SettingsBytes& record) { mRecords[key] = record; }

void Project::Save(const std::filesystem::path& path) const {
  std::ostringstream text;
  text << kHeader << "\n";
  for (const auto& [key, record] : mRecords) {
    char hex[3];
    for (const unsigned char byte : record) {
      std::snprintf(hex, sizeof hex, "%02x", byte);
      text << hex;
    }
    text << ' ' << EscapeKey(key) << "\n";
  }
  const std::string bytes = text.str();
  const std::filesystem::path temporary = TemporaryCopyName(path);
  const std::string name = HostKit::PathText(path);
  std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
  if (file == nullptr) throw ClipError("cannot write project file " + name + ": " + DescribeFileError(errno));
  // fflush hands stdio's buffer to the system before fsync pushes it to the disk; in the other
  // order fsync would miss the buffered bytes.
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#if !defined(_WIN32)
  written = written && ::fsync(::fileno(file)) == 0;
#endif
  // Taken before fclose, which may change errno.
  const int failure = errno;
  if (std::fclose(file) != 0 || !written) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ClipError("cannot write project file " + name + ": " + DescribeFileError(failure));
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw ClipError("cannot write project file " + name + ": " + error.message());
  }
}

// The lock is on a separate file because Save's rename puts a new file at `path`, and a lock on
// the old one would not keep out a process that opens the new one. It is not recursive: a second
// ProjectLock on the same path in a thread that already holds one waits forever.
ProjectLock::ProjectLock(const std::filesystem::path& path) {
  std::filesystem::path lock = path;
  lock += ".lock";
  const std::string name = HostKit::PathText(lock);
#if defined(_WIN32)
  // Shared access lets other processes open the lock file too, so that they wait in LockFileEx
  // instead of failing here.
  HANDLE handle =
      ::CreateFileW(lock.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw ClipError("cannot lock project file " + HostKit::PathText(path));
  OVERLAPPED whole{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    ::CloseHandle(handle);
    throw ClipError("cannot lock project file " + HostKit::PathText(path));
  }
  mHandle = reinterpret_cast<std::intptr_t>(handle);
#else
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
  // lock after this object is gone.
  const int descriptor = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    throw ClipError("cannot lock project file " + HostKit::PathText(path) + ": " + DescribeFileError(errno));
  }
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int failure = errno;
    ::close(descriptor);
    throw ClipError("cannot lock project file " + HostKit::PathText(path) + ": " + DescribeFileError(failure));
  }
  mHandle = descriptor;
#endif
}

// Closing releases the lock. The .lock file stays: removing it could leave one process waiting on
// the removed file while another locks a new one.
ProjectLock::~ProjectLock() {
#if defined(_WIN32)
  ::CloseHandle(reinterpret_cast<HANDLE>(mHandle));
#else
  ::close(static_cast<int>(mHandle));
#endif
}

// A clip with an empty file list is keyed by its own path. If the path cannot be made canonical,
// it is only tidied as text, with links unresolved.
std::string ProjectKey(const ClipSession& session) {
  const auto files = FrameFiles(session);
  const std::filesystem::path first = files.empty() ? session.Path() : files.front();
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(first, error);
  return HostKit::PathText(error ? first.lexically_normal() : canonical);
}

void CheckStoredRecord(const SettingsBytes& record, const std::filesystem::path& projectPath, const std::string& key) {
  if (const auto problem = RecordProblem(record.data())) {
    throw ClipError("project file " + HostKit::PathText(projectPath) + ", record of " + key + ": " + *problem);
  }
}

std::optional<SettingsBytes> StoredRecord(const std::optional<std::filesystem::path>& projectPath,
                                          const std::filesystem::path& clip,
                                          const std::filesystem::path& pluginFolder) {
  if (!projectPath) return std::nullopt;
  // Loaded before the clip is opened, so a missing or malformed project file is reported first.
  const Project project = Project::Load(*projectPath);
  const ClipSession probe(clip, pluginFolder);
  const std::string key = ProjectKey(probe);
  const auto record = project.Find(key);
  if (record) CheckStoredRecord(*record, *projectPath, key);
  return record;
}

}  // namespace osprane
