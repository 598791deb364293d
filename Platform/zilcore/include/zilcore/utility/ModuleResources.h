// Resources of a loaded module (a library's image), read through the system's resource calls.
#pragma once

#include <vector>

#include <BXTFoundation/String.h>

namespace zilcore::utility {

// The bytes of the resource `name` of type `type` (both matched without regard to case) in `module`; false
// and nothing when the module is null or holds no such resource.
[[nodiscard]] bool GetBinaryFromModule(void* module, const BXT::String& name, const BXT::String& type,
                                       std::vector<char>& bytes);

}  // namespace zilcore::utility
