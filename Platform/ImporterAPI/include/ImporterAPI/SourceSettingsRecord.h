// The byte layout of the importer's 32-byte source settings record as the host sees it. The host stores the
// record as opaque bytes with the project; tools that show or edit it reach each field by its offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ImporterAPI {

inline constexpr std::size_t kSourceSettingsRecordSize = 32;
// The first word of every record the importer writes; any other value marks a record as foreign.
inline constexpr std::uint32_t kSourceSettingsRecordTag = 8;

enum class SettingsFieldKind { kU32, kI32, kF64 };

struct SettingsField {
  std::string_view name;
  std::size_t offset;
  SettingsFieldKind kind;
};

// The fields in record order, without gaps: they cover the 32 bytes exactly.
inline constexpr std::array<SettingsField, 6> kSourceSettingsFields = {{
    {"tag", 0, SettingsFieldKind::kU32},
    {"colorEncoding", 4, SettingsFieldKind::kU32},  // 0 Log C, 1 Rec 709
    {"illumination", 8, SettingsFieldKind::kU32},
    {"exposureIndex", 12, SettingsFieldKind::kI32},  // ISO
    {"greenMagentaTint", 16, SettingsFieldKind::kF64},
    {"correlatedColorTemperature", 24, SettingsFieldKind::kF64},  // Kelvin
}};

inline constexpr std::size_t SettingsFieldSize(SettingsFieldKind kind) {
  return kind == SettingsFieldKind::kF64 ? 8 : 4;
}

namespace detail {
constexpr bool FieldsCoverRecord() {
  std::size_t next = 0;
  for (const auto& field : kSourceSettingsFields) {
    if (field.offset != next) return false;
    next += SettingsFieldSize(field.kind);
  }
  return next == kSourceSettingsRecordSize;
}
}  // namespace detail
static_assert(detail::FieldsCoverRecord(), "the settings fields must follow each other and fill 32 bytes");

// The offset of the field of that name; a name that is not a field does not compile where a constant is needed.
constexpr std::size_t SettingsFieldOffset(std::string_view name) {
  for (const auto& field : kSourceSettingsFields) {
    if (field.name == name) return field.offset;
  }
  throw "no such settings field";
}

inline constexpr std::uint32_t kColorEncodingLogC = 0;
inline constexpr std::uint32_t kColorEncodingRec709 = 1;

}  // namespace ImporterAPI
