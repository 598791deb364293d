// The decoder state's two SDK settings objects, one per pool: filled from the clip's header, and updated
// from the clip's source settings record before every decode and settings check.
#include <cstring>

#include "ArriHeader.h"
#include "DecoderStateImpl.h"
#include "Discard.h"

namespace ARRIRAW {

void InitDecoderSettings(DecoderState& state, const ArriRaw::RawImageMetadata& metadata) {
  for (DecoderPool& pool : state.Pools()) {
    SetFromFileHeaderInRange(pool.settings, metadata);
    if (Header::ActiveImageWidth(metadata) == kDownscaleActiveWidth) {
      IgnoreSdkResult(pool.settings.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage));
    } else {
      IgnoreSdkResult(pool.settings.setDownsamplingSetting(1.0, 1.0, 100));
    }
  }
  ArriRaw::ArriRawDecoderSettings& half = state.Pool(2)->settings;
  IgnoreSdkResult(half.setProxyMode(true));
  IgnoreSdkResult(half.setProxyFactor(2));
}

bool ValidateDecoderState(const DecoderState& state) {
  if (state.GetCacheId() == 0) return false;
  if (state.ImageWidth() == 0 || state.ImageHeight() == 0) return false;
  return !state.Settings(1).validate().isError() && !state.Settings(2).validate().isError();
}

ArriRaw::ErrorValue ApplySourceSettings(DecoderLease& lease, const ARRIRAWSourceSettings& record) {
  ArriRaw::ArriRawDecoderSettings& settings = lease.Pool()->settings;
  const auto encoding = static_cast<ArriRaw::ColorEncoding>(record.colorEncoding);
  if (settings.getColorEncoding() != encoding) IgnoreSdkResult(settings.setColorEncoding(encoding));
  const ArriRaw::ColorSpace space = record.colorEncoding == 0   ? ArriRaw::ColorSpace::AlexaWideGamut
                                    : record.colorEncoding == 1 ? ArriRaw::ColorSpace::Rec709
                                                                : ArriRaw::ColorSpace::P3D65;
  if (settings.getColorSpace() != space) IgnoreSdkResult(settings.setColorSpace(space));
  IgnoreSdkResult(settings.setISO(record.exposureIndex));
  IgnoreSdkResult(settings.setAdoptedWhite(static_cast<ArriRaw::Illumination>(record.illumination),
                                           record.correlatedColorTemperature, record.greenMagentaTint, true));
  return lease.Decoder()->setup(settings);
}

bool DecoderState::HasInvalidSettings(std::int32_t scaleDivisor, const ARRIRAWSourceSettings* record) {
  // A divisor without settings, or no decoder to check with: nothing valid can be set up.
  if (record == nullptr) return true;
  DecoderLease lease(*this, scaleDivisor);
  if (lease.Decoder() == nullptr) return true;
  ARRIRAWSourceSettings copy;
  std::memcpy(&copy, record, sizeof(copy));
  std::lock_guard lock(lease.Pool()->settingsMutex);
  // The check is the fresh setup's validation below, not the setup's own answer.
  IgnoreSdkResult(ApplySourceSettings(lease, copy));
  ArriRaw::ArriRawDecoderSettings fresh;
  IgnoreSdkResult(lease.Decoder()->getSetup(fresh));
  return fresh.validate().isError();
}

}  // namespace ARRIRAW
