/*
 * Converts paths between the program's UTF-16 strings and std::filesystem, and splits them into
 * folder and file name. The splitting is plain text work around the last separator; only
 * ExistsOnDisk asks the file system.
 */
#include "BXTFoundation/PathUtils.h"

#include <system_error>

namespace BXT::PathUtils {

std::filesystem::path ToNativePath(const String& path) {
#ifdef _WIN32
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
#else
  return std::filesystem::path(MakeStdString(path));
#endif
}

String FromNativePath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  return String(wide.begin(), wide.end());
#else
  return MakeString(path.native());
#endif
}

// An error while asking gives false, not a filesystem exception.
bool ExistsOnDisk(const String& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(ToNativePath(path), error);
}

bool IsSeparator(UTF16Char c) {
#ifdef _WIN32
  return c == u'/' || c == u'\\';
#else
  return c == u'/';
#endif
}

namespace {

// Index just after the last separator, or 0 without one, so the folder part keeps its separator
// and both parts joined give the path again: a/b.txt splits at 2.
std::size_t FileStart(const String& path) {
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  return start;
}

}  // namespace

String GetFullDirectoryPart(const String& path) { return path.substr(0, FileStart(path)); }

String AddTrailingSlash(const String& path) {
  if (path.empty() || IsSeparator(path.back())) return path;
#ifdef _WIN32
  // Keep to the separator the path already uses.
  const bool forward = path.find(u'/') != String::npos && path.find(u'\\') == String::npos;
  return path + (forward ? u'/' : u'\\');
#else
  return path + u'/';
#endif
}

String GetFullFilePart(const String& path) { return path.substr(FileStart(path)); }

String GetFilePart(const String& path) {
  String name = GetFullFilePart(path);
  const std::size_t dot = name.rfind(u'.');
  // A dot at index 0 starts the name, not an extension: .cfg stays whole, a.tar.gz becomes a.tar.
  if (dot != String::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace BXT::PathUtils
