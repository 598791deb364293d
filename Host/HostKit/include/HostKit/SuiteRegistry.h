// The host's suite service: suites offered by name and version.
#pragma once

#include <cstdint>
#include <string>

#include <ImporterAPI/Suites.h>

namespace HostKit {

// Offers `suite` (a table of C function pointers that outlives every plug-in) under a name and version.
void OfferSuite(const std::string& name, std::int32_t version, const void* suite);
// Withdraws a suite, so that tests can see how a plug-in copes without it.
void WithdrawSuite(const std::string& name, std::int32_t version);

// The table that the host's utility functions hand out; its AcquireSuite answers 0 with the suite, or
// kSuiteNotFound with null.
const ImporterAPI::SuiteServiceTable* SuiteService();

// How many acquisitions the service has answered (tests use it to see the plug-in's cache at work).
std::int64_t SuiteAcquisitions();

inline constexpr std::int32_t kSuiteNotFound = -1;

}  // namespace HostKit
