/*
 * Prints, edits and checks a raw settings record through the importer's field table, which gives
 * each field's name, kind and byte offset. An edit looks up the field, turns an encoding name into
 * its number, tests the number against the accepted range, then parses it for the field's kind and
 * writes it at the field's offset. Checking a stored record uses the same range test, so both
 * report a bad value in the same words. No state is kept between calls; the caller owns the
 * record, which must be long enough for every field in the table.
 */
#include "SettingsEdit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <limits>
#include <string_view>

#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "Commands.h"

namespace osprane {
namespace {

using ImporterAPI::SettingsField;
using ImporterAPI::SettingsFieldKind;

// The match is exact, case included. It finds "tag" as well, so a caller that must not touch the
// tag has to refuse it itself. The pointer leads into the static table and is not to be freed.
const SettingsField* FindField(const std::string& name) {
  for (const auto& field : ImporterAPI::kSourceSettingsFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string FieldNames() {
  std::string names;
  for (const auto& field : ImporterAPI::kSourceSettingsFields) {
    // The tag says whose record it is; it is not a setting.
    if (field.name == "tag") continue;
    if (!names.empty()) names += ", ";
    names += field.name;
  }
  return names;
}

[[noreturn]] void BadValue(const std::string& field, const std::string& value, const char* why) {
  throw UsageError{"--set: " + field + " cannot take '" + value + "' (" + why + ")"};
}

// The whole text as an integer in [low, high].
long long ParseInteger(const std::string& field, const std::string& text, long long low, long long high) {
  // strtoll reads empty text as 0 and leaves `end` on the terminator, so without this test
  // "field=" would be stored as 0.
  if (text.empty()) BadValue(field, text, "not a number");
  // strtoll sets errno on overflow but does not clear it on success; an old ERANGE would otherwise
  // refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Parsing stops at the first character that is not part of the number, so "12x" stops at 'x' and
  // "1.5" at '.', and both are refused.
  if (*end != '\0') BadValue(field, text, "not a whole number");
  // On overflow strtoll returns its nearest limit, which errno reveals; the bounds catch what fits
  // a long long but not the field, such as -1 for an unsigned one.
  if (errno == ERANGE || value < low || value > high) BadValue(field, text, "out of range");
  return value;
}

double ParseReal(const std::string& field, const std::string& text) {
  if (text.empty()) BadValue(field, text, "not a number");
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') BadValue(field, text, "not a number");
  // strtod reads "inf" and "nan" as complete numbers without setting ERANGE, so finiteness needs
  // its own test.
  if (errno == ERANGE || !std::isfinite(value)) BadValue(field, text, "out of range");
  return value;
}

std::string FormatReal(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.10g", value);
  return text;
}

// What the importer's decoder develops with, field by field: beyond these it refuses every frame. The white
// balance is the ALEXA cameras' range, the tint the settings dialog's.
struct AcceptedRange {
  // Has to be spelled as in the importer's field table: a name that matches no field there limits
  // nothing, and no error says so.
  std::string_view field;
  double low, high;
};
constexpr AcceptedRange kAcceptedRanges[] = {
    {"colorEncoding", 0, 1},  // Log C, Rec 709
    {"illumination", 0, 1},   // correlated colour temperature, daylight
    {"exposureIndex", 50, 3200}, {"greenMagentaTint", -8, 8}, {"correlatedColorTemperature", 2000, 11000},
};

// `text` is the value as the message shows it: what the user typed for an edit, the formatted
// number for a stored record. A field without a row in the table passes with any value, NaN
// included.
std::optional<std::string> OutOfRange(std::string_view field, double value, const std::string& text) {
  for (const auto& range : kAcceptedRanges) {
    if (range.field != field) continue;
    if (value >= range.low && value <= range.high) return std::nullopt;  // false for NaN
    return std::string(field) + " " + text + " is outside the accepted range " + FormatReal(range.low) + " to " +
           FormatReal(range.high);
  }
  return std::nullopt;
}

bool SameLetters(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes only the start of `b` and would read
  // past the end of a shorter one. tolower is undefined for negative values, hence the casts to
  // unsigned char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string_view ColorEncodingName(std::uint32_t encoding) {
  if (encoding == ImporterAPI::kColorEncodingLogC) return "Log C";
  if (encoding == ImporterAPI::kColorEncodingRec709) return "Rec 709";
  return {};
}

std::vector<std::string> DescribeSettings(const unsigned char* record) {
  std::vector<std::string> lines;
  for (const auto& field : ImporterAPI::kSourceSettingsFields) {
    std::string value;
    switch (field.kind) {
      case SettingsFieldKind::kU32:
        value = std::to_string(ImporterAPI::ReadAt<std::uint32_t>(record, field.offset));
        break;
      case SettingsFieldKind::kI32:
        value = std::to_string(ImporterAPI::ReadAt<std::int32_t>(record, field.offset));
        break;
      case SettingsFieldKind::kF64: value = FormatReal(ImporterAPI::ReadAt<double>(record, field.offset)); break;
    }
    if (field.name == "colorEncoding") {
      const auto meaning = ColorEncodingName(ImporterAPI::ReadAt<std::uint32_t>(record, field.offset));
      if (!meaning.empty()) value += " (" + std::string(meaning) + ")";
    }
    std::string name(field.name);
    // Values line up in column 28: "correlatedColorTemperature" has 26 letters and gets two
    // spaces. The max keeps resize from cutting a longer name.
    name.resize(std::max<std::size_t>(name.size(), 28), ' ');
    lines.push_back(name + value);
  }
  return lines;
}

// The write comes after every test of the value, so a throw leaves the record as it was.
void ApplySetting(unsigned char* record, const std::string& assignment) {
  // The first '=' divides the text, so any later one belongs to the value: "a=b=c" is field "a"
  // with value "b=c".
  const auto equals = assignment.find('=');
  if (equals == std::string::npos) throw UsageError{"--set wants field=value, not '" + assignment + "'"};
  const std::string name = assignment.substr(0, equals);
  std::string value = assignment.substr(equals + 1);
  const SettingsField* field = FindField(name);
  if (field == nullptr || field->name == "tag") {
    throw UsageError{"--set: unknown field '" + name + "' (fields: " + FieldNames() + ")"};
  }
  if (field->name == "colorEncoding") {
    // The encoding's name in any case, with or without its space ("Log C", "logc", "Rec709"), or its number.
    std::string letters;
    for (const char c : value) {
      if (c != ' ') letters += c;
    }
    if (SameLetters(letters, "logc")) {
      value = std::to_string(ImporterAPI::kColorEncodingLogC);
    } else if (SameLetters(letters, "rec709")) {
      value = std::to_string(ImporterAPI::kColorEncodingRec709);
    } else if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
      // Plain digits pass on to the range test, so "2" is refused there with the range 0 to 1,
      // while "-1" and "1.0" are refused here.
      BadValue(name, value, "LogC or Rec709, in any case, or 0 or 1");
    }
  }
  // A number of any size or NaN is named with the range it misses, as a stored record is.
  {
    errno = 0;
    char* end = nullptr;
    // Read as a real number whatever the field's kind, so that exposureIndex=99999999999 is
    // answered with 50 to 3200 and not just "out of range". Text that is no number skips this test
    // and is refused by the parser below, as is a fraction within the range given to an integer
    // field.
    const double number = std::strtod(value.c_str(), &end);
    if (!value.empty() && *end == '\0') {
      if (const auto problem = OutOfRange(field->name, number, value)) throw UsageError{"--set: " + *problem};
    }
  }
  switch (field->kind) {
    case SettingsFieldKind::kU32:
      ImporterAPI::WriteAt(record, field->offset,
                           static_cast<std::uint32_t>(
                               ParseInteger(name, value, 0, std::numeric_limits<std::uint32_t>::max())));
      break;
    case SettingsFieldKind::kI32:
      ImporterAPI::WriteAt(record, field->offset,
                           static_cast<std::int32_t>(ParseInteger(name, value, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max())));
      break;
    case SettingsFieldKind::kF64: ImporterAPI::WriteAt(record, field->offset, ParseReal(name, value)); break;
  }
}

std::optional<std::string> RecordProblem(const unsigned char* record) {
  const auto tag = ImporterAPI::ReadAt<std::uint32_t>(record, ImporterAPI::SettingsFieldOffset("tag"));
  // The tag is tested first because the offsets and ranges below hold only for the version of the
  // record it names.
  if (tag != ImporterAPI::kSourceSettingsRecordTag) {
    return "tag " + std::to_string(tag) + " is a version of the settings record this importer does not know " +
           "(accepted: " + std::to_string(ImporterAPI::kSourceSettingsRecordTag) + ")";
  }
  for (const auto& field : ImporterAPI::kSourceSettingsFields) {
    double value = 0;
    std::string text;
    switch (field.kind) {
      case SettingsFieldKind::kU32:
        // A double holds every 32-bit integer exactly, so one range test serves all three kinds
        // without rounding a value across a limit.
        value = ImporterAPI::ReadAt<std::uint32_t>(record, field.offset);
        text = std::to_string(ImporterAPI::ReadAt<std::uint32_t>(record, field.offset));
        break;
      case SettingsFieldKind::kI32:
        value = ImporterAPI::ReadAt<std::int32_t>(record, field.offset);
        text = std::to_string(ImporterAPI::ReadAt<std::int32_t>(record, field.offset));
        break;
      case SettingsFieldKind::kF64:
        value = ImporterAPI::ReadAt<double>(record, field.offset);
        text = FormatReal(value);
        break;
    }
    // Only the first problem in table order is reported; a record with two bad fields shows the
    // second once the first is mended.
    if (auto problem = OutOfRange(field.name, value, text)) return problem;
  }
  return std::nullopt;
}

}  // namespace osprane
