// The per-clip source settings record: the raw development choices that the host stores with the project
// and hands back with every request that decodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <ArriRawSDK/ArriRaw.h>
#include <ImporterAPI/SourceSettingsRecord.h>

namespace ARRIRAW {

#pragma pack(push, 1)
struct ARRIRAWSourceSettings {
  std::uint32_t tag;            // kSourceSettingsTag in every record this plug-in writes
  std::uint32_t colorEncoding;  // SDK colour encoding: 0 Log C, 1 Rec 709
  std::uint32_t illumination;   // SDK illumination, passed back unchanged
  std::int32_t exposureIndex;   // ISO
  double greenMagentaTint;
  double correlatedColorTemperature;  // Kelvin
};
#pragma pack(pop)

// The record's layout is the host interface's; this struct is proved against it.
inline constexpr std::size_t kSourceSettingsSize = ImporterAPI::kSourceSettingsRecordSize;
inline constexpr std::uint32_t kSourceSettingsTag = ImporterAPI::kSourceSettingsRecordTag;
static_assert(sizeof(ARRIRAWSourceSettings) == kSourceSettingsSize);
#define ARRIRAW_SETTINGS_FIELD_AT(field) \
  static_assert(offsetof(ARRIRAWSourceSettings, field) == ImporterAPI::SettingsFieldOffset(#field))
ARRIRAW_SETTINGS_FIELD_AT(tag);
ARRIRAW_SETTINGS_FIELD_AT(colorEncoding);
ARRIRAW_SETTINGS_FIELD_AT(illumination);
ARRIRAW_SETTINGS_FIELD_AT(exposureIndex);
ARRIRAW_SETTINGS_FIELD_AT(greenMagentaTint);
ARRIRAW_SETTINGS_FIELD_AT(correlatedColorTemperature);
#undef ARRIRAW_SETTINGS_FIELD_AT

// The SDK's settings from a clip's header, with the exposure index, white balance and tint that the header
// records brought into the ranges the SDK accepts: a camera may record values the development refuses, and
// the clip's pixels are no less readable for it. Every use of the header's defaults starts here.
void SetFromFileHeaderInRange(ArriRaw::ArriRawDecoderSettings& settings, const ArriRaw::RawImageMetadata& metadata);

// The clip's defaults, as the SDK derives them from the first frame's header. Kelvin is not rounded.
ARRIRAWSourceSettings MakeDefaultSourceSettings(const ArriRaw::RawImageMetadata& metadata);

// A record is ours when it is there, as long as a record (`size`, the block's size as its owner gives it),
// and carries our tag; no other field takes part. Nothing past `size` bytes is read.
[[nodiscard]] bool IsValidSourceSettings(const void* record, std::int32_t size);

// The rounding the dialog applies to white balance values: to the nearest multiple of 100 Kelvin.
std::int32_t RoundColorTemperature(double kelvin);

// Exposure indices by position in the dialog's exposure popup.
inline constexpr std::array<std::int32_t, 14> kExposureIndexTable = {160, 200,  250,  320,  400,  500,  640,
                                                                     800, 1000, 1280, 1600, 2000, 2500, 3200};

// The white balance range for the clip's camera, narrowed to float precision as the dialog shows it.
struct ColorTemperatureRange {
  double minimum;
  double maximum;
};
ColorTemperatureRange GetColorTemperatureRange(const ArriRaw::RawImageMetadata& metadata);
inline constexpr double kMinimumTint = -8.0;
inline constexpr double kMaximumTint = 8.0;

}  // namespace ARRIRAW
