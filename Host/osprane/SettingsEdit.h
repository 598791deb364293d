// Showing and editing the importer's source settings record by its field names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osprane {

// "Log C" or "Rec 709" for the encodings the importer names; empty for any other value.
std::string_view ColorEncodingName(std::uint32_t encoding);

// One line per field: name, value, and for the colour encoding its meaning.
std::vector<std::string> DescribeSettings(const unsigned char* record);

// Applies "field=value" to the 32-byte record (any field but the tag). `colorEncoding` also takes "logc" and
// "rec709" in any case. Throws UsageError for an unknown field or a value outside the field's accepted range,
// in the words of RecordProblem.
void ApplySetting(unsigned char* record, const std::string& assignment);

// What keeps the importer from developing with the record, in one line naming the field, its value and what
// is accepted ("correlatedColorTemperature 100000 is outside the accepted range 2000 to 11000"); nothing for
// a record it develops with. A tag other than the importer's is an unknown version of the record.
std::optional<std::string> RecordProblem(const unsigned char* record);

}  // namespace osprane
