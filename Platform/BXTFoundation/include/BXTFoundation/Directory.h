// Folders on disk.
#pragma once

#include "BXTFoundation/ErrorCodes.h"
#include "BXTFoundation/String.h"

namespace BXT::Directory {

// Makes the folder at `path`, and with `createParents` every missing folder above it. kSuccess also when the
// folder is there already; kErrorFileExists when a file has its name, otherwise the system's failure.
Result CreateOnDisk(const String& path, bool createParents);

}  // namespace BXT::Directory
