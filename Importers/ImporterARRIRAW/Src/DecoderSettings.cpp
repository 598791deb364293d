// The decoder state's two SDK settings objects, index = scale divisor − 1: filled from the clip's header,
#include <cstring>
// and updated from the clip's source settings record before every decode and settings check.
#include "ArriHeader.h"
#include "DecoderStateImpl.h"

namespace ARRIRAW {

void InitDecoderSettings(DecoderState& state, const ArriRaw::RawImageMetadata& metadata) {
  for (ArriRaw::ArriRawDecoderSettings& settings : state.mDecoderSettings) {
    SetFromFileHeaderInRange(settings, metadata);
    if (Header::ActiveImageWidth(metadata) == kDownscaleActiveWidth) {
      (void)settings.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
    } else {
      (void)settings.setDownsamplingSetting(1.0, 1.0, 100);
    }
  }
  (void)state.mDecoderSettings[1].setProxyMode(true);
  (void)state.mDecoderSettings[1].setProxyFactor(2);
}

bool ValidateDecoderState(const DecoderState& state) {
  if (state.mCacheId == 0) return false;
  if (state.mImageWidth == 0 || state.mImageHeight == 0) return false;
  return !state.mDecoderSettings[0].validate().isError() && !state.mDecoderSettings[1].validate().isError();
}

ArriRaw::ErrorValue ApplySourceSettings(DecoderState& state, DecoderLease& lease, const ARRIRAWSourceSettings& record,
                                        std::int32_t scaleDivisor) {
  ArriRaw::ArriRawDecoderSettings& settings = state.mDecoderSettings[scaleDivisor - 1];
  const auto encoding = static_cast<ArriRaw::ColorEncoding>(record.colorEncoding);
  if (settings.getColorEncoding() != encoding) (void)settings.setColorEncoding(encoding);
  const ArriRaw::ColorSpace space = record.colorEncoding == 0   ? ArriRaw::ColorSpace::AlexaWideGamut
                                    : record.colorEncoding == 1 ? ArriRaw::ColorSpace::Rec709
                                                                : ArriRaw::ColorSpace::P3D65;
  if (settings.getColorSpace() != space) (void)settings.setColorSpace(space);
  (void)settings.setISO(record.exposureIndex);
  (void)settings.setAdoptedWhite(static_cast<ArriRaw::Illumination>(record.illumination),
                                 record.correlatedColorTemperature, record.greenMagentaTint, true);
  return lease.Decoder()->setup(settings);
}

bool DecoderState::HasInvalidSettings(std::int32_t scaleDivisor, const ARRIRAWSourceSettings* record) {
  // A divisor without settings, or no decoder to check with: nothing valid can be set up.
  if (!IsServedDivisor(scaleDivisor) || record == nullptr) return true;
  DecoderLease lease(*this, scaleDivisor);
  if (lease.Decoder() == nullptr) return true;
  ARRIRAWSourceSettings copy;
  std::memcpy(&copy, record, sizeof(copy));
  std::lock_guard lock(mSettingsMutex[scaleDivisor - 1]);
  (void)ApplySourceSettings(*this, lease, copy, scaleDivisor);
  ArriRaw::ArriRawDecoderSettings fresh;
  (void)lease.Decoder()->getSetup(fresh);
  return fresh.validate().isError();
}

}  // namespace ARRIRAW
