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

// Path pieces by text alone, without touching the disk. Separators: / everywhere, and \ on Windows as well.
bool IsSeparator(UTF16Char c);
// The folder part, up to and including the last separator; empty for a bare name.
String GetFullDirectoryPart(const String& path);
// The path with a separator at its end, added only when it has none (an empty path stays empty).
String AddTrailingSlash(const String& path);
// The last component, extension included; empty when the path ends with a separator.
String GetFullFilePart(const String& path);
// The last component without its extension: the text from its last dot on, when that dot is not the
// component's first character (".hidden" has no extension).
String GetFilePart(const String& path);

}  // namespace BXT::PathUtils
