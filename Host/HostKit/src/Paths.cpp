/*
 * Finds the program's own folder and the plug-in folder beside it, and converts between paths and
 * UTF-8 text. On Windows the text goes through UTF-16, because a path built from narrow characters
 * there would be read in the system's code page.
 */
#include "HostKit/Paths.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <system_error>

#include <BXTFoundation/String.h>

namespace HostKit {

std::filesystem::path ProgramFolder() {
#if defined(_WIN32)
  wchar_t buffer[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
  std::error_code error;
  // A failed read gives an empty path instead of an exception.
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
#endif
}

std::filesystem::path Utf8Path(const std::string& text) {
#if defined(_WIN32)
  const BXT::String u = BXT::MakeString(text);
  return std::filesystem::path(std::wstring(u.begin(), u.end()));
#else
  return std::filesystem::path(text);
#endif
}

std::string PathText(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring w = path.wstring();
  return BXT::MakeStdString(std::u16string(w.begin(), w.end()));
#else
  return path.string();
#endif
}

// A program in /opt/kit/bin gets /opt/kit/plugins.
std::filesystem::path DefaultPluginFolder() { return ProgramFolder().parent_path() / "plugins"; }

}  // namespace HostKit
