/*
 * Turns a clip's header into development settings that stay inside fixed limits, and checks and
 * builds the record that carries them. Both the default record and the white balance range start
 * from a fresh SDK settings object put through the same clamping step, so the two agree for one
 * clip. Nothing here keeps state between calls.
 */
#include "SourceSettings.h"

#include <algorithm>
#include <cstring>

#include "Discard.h"

namespace ARRIRAW {

void SetFromFileHeaderInRange(ArriRaw::ArriRawDecoderSettings& settings, const ArriRaw::RawImageMetadata& metadata) {
  using Settings = ArriRaw::ArriRawDecoderSettings;
  // The header goes in first: the clamps below read back what it set, and the camera type read
  // below selects the Kelvin range.
  IgnoreSdkResult(settings.setFromFileHeader(metadata));
  IgnoreSdkResult(
      settings.setISO(std::clamp(settings.getISO(), Settings::kMinExposureIndex, Settings::kMaxExposureIndex)));
  // Zeros give the clamp a defined, ordered pair even when the range query writes nothing; the
  // Kelvin value then becomes 0.
  double minimumKelvin = 0.0;
  double maximumKelvin = 0.0;
  IgnoreSdkResult(settings.getColorTemperatureRange(settings.getCameraType(), minimumKelvin, maximumKelvin));
  const double kelvin = std::clamp(settings.getCorrelatedColorTemperature(), minimumKelvin, maximumKelvin);
  const double tint = std::clamp(settings.getGreenMagentaTint(), Settings::kMinTint, Settings::kMaxTint);
  IgnoreSdkResult(settings.setAdoptedWhite(settings.getIllumination(), kelvin, tint, true));
}

ARRIRAWSourceSettings MakeDefaultSourceSettings(const ArriRaw::RawImageMetadata& metadata) {
  ArriRaw::ArriRawDecoderSettings settings;
  SetFromFileHeaderInRange(settings, metadata);
  ARRIRAWSourceSettings record{};
  record.tag = kSourceSettingsTag;
  record.colorEncoding = static_cast<std::uint32_t>(settings.getColorEncoding());
  record.illumination = static_cast<std::uint32_t>(settings.getIllumination());
  record.exposureIndex = settings.getISO();
  record.greenMagentaTint = settings.getGreenMagentaTint();
  record.correlatedColorTemperature = settings.getCorrelatedColorTemperature();
  return record;
}

bool IsValidSourceSettings(const void* record, std::int32_t size) {
  // The size is compared as signed, so a negative one fails instead of turning into a huge
  // unsigned number.
  if (record == nullptr || size < static_cast<std::int32_t>(kSourceSettingsSize)) return false;
  std::uint32_t tag;
  // Copied out because the block may not be aligned; the tag is the record's first field.
  std::memcpy(&tag, record, sizeof(tag));
  return tag == kSourceSettingsTag;
}

std::int32_t RoundColorTemperature(double kelvin) {
  const auto k = static_cast<std::int32_t>(kelvin);
  // The fraction is already cut off and halves go up: 5649.9 becomes 5649, then 5699 / 100 * 100 =
  // 5600, while 5650 gives 5700.
  return ((k + 50) / 100) * 100;
}

ColorTemperatureRange GetColorTemperatureRange(const ArriRaw::RawImageMetadata& metadata) {
  ArriRaw::ArriRawDecoderSettings settings;
  SetFromFileHeaderInRange(settings, metadata);
  double minimum = 0.0;
  double maximum = 0.0;
  // An unknown camera leaves the range at 0 to 0.
  IgnoreSdkResult(settings.getColorTemperatureRange(settings.getCameraType(), minimum, maximum));
  return {static_cast<double>(static_cast<float>(minimum)), static_cast<double>(static_cast<float>(maximum))};
}

}  // namespace ARRIRAW
