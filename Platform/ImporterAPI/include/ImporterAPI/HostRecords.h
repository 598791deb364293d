// The host's parameter record and the function tables reached from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImporterAPI/Suites.h"

namespace ImporterAPI {

#pragma pack(push, 1)

// Memory functions: blocks handed to the host (paths, settings records) come from here and belong to the host.
struct HostMemoryFuncs {
  void* (*allocate)(std::int32_t size);                 // 0
  void* (*reallocate)(void* block, std::int32_t size);  // 8
  std::int32_t (*size)(void* block);                    // 16: the block's size, 0 for null
  void (*dispose)(void* block);                         // 24
};
static_assert(offsetof(HostMemoryFuncs, allocate) == 0);
static_assert(offsetof(HostMemoryFuncs, reallocate) == 8);
static_assert(offsetof(HostMemoryFuncs, size) == 16);
static_assert(offsetof(HostMemoryFuncs, dispose) == 24);

struct HostUtilityFuncs {
  void* reserved[7];                                  // 0..55
  const SuiteServiceTable* (*getSuiteService)(void);  // 56
};
static_assert(offsetof(HostUtilityFuncs, reserved) == 0);
static_assert(offsetof(HostUtilityFuncs, getSuiteService) == 56);

struct HostFunctionsRec {
  std::int32_t version;            // 0
  HostMemoryFuncs* memoryFuncs;    // 4
  std::uint8_t reserved12[16];     // 12..27
  HostUtilityFuncs* utilityFuncs;  // 28
};
static_assert(offsetof(HostFunctionsRec, version) == 0);
static_assert(offsetof(HostFunctionsRec, memoryFuncs) == 4);
static_assert(offsetof(HostFunctionsRec, utilityFuncs) == 28);

struct HostParamsRec {
  std::int32_t interfaceVersion;  // 0
  std::int32_t hostVersion;       // 4
  std::int32_t platform;          // 8
  HostFunctionsRec* functions;    // 12
};
static_assert(offsetof(HostParamsRec, interfaceVersion) == 0);
static_assert(offsetof(HostParamsRec, hostVersion) == 4);
static_assert(offsetof(HostParamsRec, platform) == 8);
static_assert(offsetof(HostParamsRec, functions) == 12);

#pragma pack(pop)

}  // namespace ImporterAPI
