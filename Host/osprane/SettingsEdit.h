// Showing and editing the importer's source settings record by its field names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osprane {

// "Log C" or "Rec 709" for the encodings the importer names; empty for any other value.
std::string_view ColorEncodingName(std::uint32_t encoding);

// One line per field: name, value, and for the colour encoding its meaning.
std::vector<std::string> DescribeSettings(const unsigned char* record);

// Applies "field=value" to the 32-byte record (any field but the tag). `colorEncoding` also takes "logc" and "rec709". Throws
// UsageError for an unknown field or a value the field cannot hold.
void ApplySetting(unsigned char* record, const std::string& assignment);

}  // namespace osprane
