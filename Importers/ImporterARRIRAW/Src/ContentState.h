// The content state of a clip: an identifier of its files' state on disk, handed to the host as text.
#pragma once

#include <array>

#include <BXTFoundation/String.h>
#include <zilcore/utility/Guid.h>

namespace ARRIRAW {

// A frame file's companion metadata file: the path with ".xmp" appended; the empty path has none.
BXT::String MakeCompanionPath(const BXT::String& path);

// The identifier as 36 characters of lower-case GUID text (8-4-4-4-12, the first three groups read as the
// little-endian numbers they are stored as) and a terminating zero.
std::array<char, 37> FormatGuidText(const zilcore::utility::Guid& guid);

}  // namespace ARRIRAW
