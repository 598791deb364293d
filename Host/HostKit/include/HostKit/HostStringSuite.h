// The host's string suite: host strings held in 16-byte entries (a pointer to the host's copy of the text
// and its length in UTF-16 units).
#pragma once

#include <cstdint>
#include <string>

#include <ImporterAPI/StringSuite.h>

namespace HostKit {

// Offers "Osprane StringSuite" through the suite service.
void InstallStringSuite();

const ImporterAPI::StringSuite1* StringSuite();

// The text an entry holds; empty for an empty entry.
std::u16string StringEntryText(const ImporterAPI::HostStringEntry& entry);
// Releases the string of an entry (as operation 0 does) and empties it.
void DisposeStringEntry(ImporterAPI::HostStringEntry& entry);

// Host strings made and not yet disposed of (for leak checks in tests).
std::int64_t LiveHostStrings();

}  // namespace HostKit
