// The resource table in the layout of a Windows .res file (see <Win32/ResourceSection.h>).
#pragma once

#include <cstdint>
#include <vector>

#include "Resource.h"

namespace rcembed {

// Sorts the resources as windres does and lays them out after the empty leading entry of a .res file.
// Throws ScriptError when two resources share type, name and language.
std::vector<std::uint8_t> MakeResImage(std::vector<Resource> resources);

}  // namespace rcembed
