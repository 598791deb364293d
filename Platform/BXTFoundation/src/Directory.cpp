#include "BXTFoundation/Directory.h"

#include <filesystem>
#include <system_error>

#include "BXTFoundation/PathUtils.h"

namespace BXT::Directory {

Result CreateOnDisk(const String& path, bool createParents) {
  if (path.empty()) return kErrorInvalidArgument;
  std::filesystem::path native = PathUtils::ToNativePath(path);
  // "a/b/" names the folder b; the empty last part would otherwise count as a component of its own.
  if (!native.has_filename()) native = native.parent_path();
  std::error_code error;
  if (std::filesystem::is_directory(native, error)) return kSuccess;
  if (std::filesystem::exists(native, error)) return kErrorFileExists;
  if (createParents) {
    std::filesystem::create_directories(native, error);
  } else {
    std::filesystem::create_directory(native, error);
  }
  if (!error) return kSuccess;
  std::error_code again;
  if (std::filesystem::is_directory(native, again)) return kSuccess;  // made by someone else meanwhile
  if (error == std::errc::permission_denied || error == std::errc::read_only_file_system) return kErrorAccessDenied;
  if (error == std::errc::no_such_file_or_directory) return kErrorPathNotFound;
  if (error == std::errc::no_space_on_device) return kErrorDiskFull;
  return kErrorIO;
}

}  // namespace BXT::Directory
