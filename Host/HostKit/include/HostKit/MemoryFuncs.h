// The host's memory functions: blocks that the plug-in hands to the host, and the host to the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ImporterAPI/HostRecords.h>

namespace HostKit {

// The table handed to plug-ins through the host parameter record.
ImporterAPI::HostMemoryFuncs* HostMemoryFunctions();

// Blocks allocated through the table that are not yet disposed of (for leak checks in tests).
std::int64_t LiveHostBlocks();

}  // namespace HostKit
