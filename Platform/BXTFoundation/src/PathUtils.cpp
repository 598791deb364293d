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

bool ExistsOnDisk(const String& path) {
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(ToNativePath(path), error);
}

}  // namespace BXT::PathUtils
