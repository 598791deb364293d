// The suite service and the names and versions of the host suites the plug-in acquires.
// The host's side of the interface is plain C: tables of function pointers at fixed positions.
#pragma once

#include <cstdint>

namespace ImporterAPI {

// The service through which every host suite is acquired: 0 on success with the suite in `suite`; any other
// value on failure, with `suite` left null.
struct SuiteServiceTable {
  std::int32_t (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
  std::int32_t (*ReleaseSuite)(const char* name, std::int32_t version);
};

struct SuiteName {
  const char* name;
  std::int32_t version;
};

inline constexpr SuiteName kVPixSuite{"Vantrel VPix Suite", 1};
inline constexpr SuiteName kVPixCacheSuite{"Vantrel VPix Cache Suite", 6};
inline constexpr SuiteName kVPixCreator2Suite{"Vantrel VPix Creator 2 Suite", 3};
inline constexpr SuiteName kLegacySuite{"Vantrel Legacy Suite", 1};
inline constexpr SuiteName kImageProcessingSuite{"Vantrel Image Processing Suite", 2};
inline constexpr SuiteName kTransmitInvocationSuite{"Osprane Transmit Invocation Suite", 1};
inline constexpr SuiteName kStringSuite{"Osprane StringSuite", 1};

// '!Acq': a suite was asked for before the host registered its suite service.
inline constexpr std::int32_t kSuiteNoService = 0x21416371;

}  // namespace ImporterAPI
