// Paths as the host passes them: UTF-16 strings, turned into what the system's file calls take only at the
// boundary (UTF-8 on Linux, the wide API on Windows), so that any folder name survives the round trip.
#pragma once

#include <filesystem>

#include "BXTFoundation/String.h"

namespace BXT::PathUtils {

// True when a file or folder exists at the path.
bool ExistsOnDisk(const String& path);

// The system's form of a host path and back; lossless for every well-formed path.
std::filesystem::path ToNativePath(const String& path);
String FromNativePath(const std::filesystem::path& path);

}  // namespace BXT::PathUtils
