/*
 * Holds the choices for one development and checks them against the ranges the decoder accepts.
 * Values come from a frame's header through setFromFileHeader or from the single setters, and
 * validate() is the one full check over them. A setter stores its value first and judges it
 * afterwards, so a refused value stays in the object and makes validate() fail until it is
 * replaced.
 */
#include "ArriRawSDK/DecoderSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace ArriRaw {
namespace {

std::string upper(const char* text, std::size_t maxLength) {
  // The text may fill its field with no terminating zero, so the length is bounded by the field
  // size.
  std::string s(text, strnlen(text, maxLength));
  // toupper is undefined for negative values other than EOF, which a plain char above 127 could
  // give; hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

ErrorValue invalid(const std::string& what) { return ErrorValue(ErrorCode::InvalidArgument, what); }

}  // namespace

// Compares without regard to case and only at the start of the text, so "Alexa Mini 123" gives
// AlexaMini, while a name with something in front of it gives Unknown.
CameraType cameraTypeFromModel(const char* modelText, std::size_t maxLength) {
  if (modelText == nullptr) return CameraType::Unknown;
  const std::string model = upper(modelText, maxLength);
  // Longest names first: "ALEXA MINI LF" also contains "ALEXA MINI" and "ALEXA".
  struct Entry {
    const char* name;
    CameraType type;
  };
  static constexpr Entry kEntries[] = {
      {"ALEXA MINI LF", CameraType::AlexaMiniLF},
      {"ALEXA MINI", CameraType::AlexaMini},
      {"ALEXA LF", CameraType::AlexaLF},
      {"ALEXA 65", CameraType::Alexa65},
      {"ALEXA SXT", CameraType::AlexaSXT},
      {"ALEXA XT", CameraType::AlexaXT},
      {"AMIRA", CameraType::Amira},
      {"ALEXA", CameraType::Alexa},
  };
  for (const Entry& e : kEntries) {
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the string.
    if (model.rfind(e.name, 0) == 0) return e.type;
  }
  return CameraType::Unknown;
}

// Replaces colour, exposure, white balance, camera and active size, and leaves the downscale and
// proxy choices as they were. Without the signature nothing is changed. Success does not mean the
// values are in range: validate() decides that later.
ErrorValue ArriRawDecoderSettings::setFromFileHeader(const RawImageMetadata& metadata) {
  const ArriRawMeta::ArriFileHeaderV3& h = metadata.arriFileHeader();
  if (std::memcmp(h.signature, "ARRI", 4) != 0) {
    return ErrorValue(ErrorCode::InvalidFile, "metadata holds no ARRIRAW header");
  }
  mColorEncoding = h.targetColorSpace == 0 ? ColorEncoding::Rec709 : ColorEncoding::LogC;
  // The colour space follows the encoding chosen just above, so the order of these two lines
  // matters.
  mColorSpace = mColorEncoding == ColorEncoding::LogC ? ColorSpace::AlexaWideGamut : ColorSpace::Rec709;
  // A camera that recorded no exposure index or white balance is taken at its base settings.
  mExposureIndex = h.exposureIndex != 0 && h.exposureIndex <= 100000 ? static_cast<int>(h.exposureIndex) : 800;
  mIllumination = Illumination::CorrelatedColorTemperature;
  // Zero stands for "not recorded"; other values are kept even outside the camera's range, where
  // validate() refuses them.
  mKelvin = h.whiteBalanceKelvin != 0 ? static_cast<double>(h.whiteBalanceKelvin) : 5600.0;
  // A NaN or infinite tint becomes 0, the neutral value.
  mTint = std::isfinite(h.greenTintFactor) ? static_cast<double>(h.greenTintFactor) : 0.0;
  mUseGivenWhite = true;
  mCameraType = cameraTypeFromModel(h.cameraModel, sizeof(h.cameraModel));
  // Capped before the cast, because a header value above the int range could turn negative;
  // 4000000000 becomes 1073741824.
  mActiveWidth = static_cast<int>(std::min<std::uint32_t>(h.activeImageWidth, 1u << 30));
  mActiveHeight = static_cast<int>(std::min<std::uint32_t>(h.activeImageHeight, 1u << 30));
  return {};
}

ErrorValue ArriRawDecoderSettings::setColorEncoding(ColorEncoding encoding) {
  mColorEncoding = encoding;
  return encoding == ColorEncoding::LogC || encoding == ColorEncoding::Rec709 ? ErrorValue{}
                                                                              : invalid("unknown colour encoding");
}

ErrorValue ArriRawDecoderSettings::setColorSpace(ColorSpace space) {
  mColorSpace = space;
  return space == ColorSpace::Rec709 || space == ColorSpace::P3D65 || space == ColorSpace::AlexaWideGamut
             ? ErrorValue{}
             : invalid("unknown colour space");
}

ErrorValue ArriRawDecoderSettings::setISO(int exposureIndex) {
  mExposureIndex = exposureIndex;
  return exposureIndex >= kMinExposureIndex && exposureIndex <= kMaxExposureIndex
             ? ErrorValue{}
             : invalid("exposure index " + std::to_string(exposureIndex) + " outside 50 to 3200");
}

// Returns the verdict of the full validate(), so the error may concern another setting that was
// already out of range, such as the exposure index.
ErrorValue ArriRawDecoderSettings::setAdoptedWhite(Illumination illumination, double kelvin, double tint,
                                                   bool useGivenWhite) {
  mIllumination = illumination;
  mKelvin = kelvin;
  mTint = tint;
  mUseGivenWhite = useGivenWhite;
  return validate();
}

ErrorValue ArriRawDecoderSettings::setDownscaleMode(DownscaleMode mode) {
  mDownscaleMode = mode;
  return mode == DownscaleMode::CenteredActiveImage || mode == DownscaleMode::Downsampling
             ? ErrorValue{}
             : invalid("unknown downscale mode");
}

// Also switches the downscale mode to Downsampling, which ends any centred crop to the active
// image. Factors other than 1.0 are stored, then refused by validate().
ErrorValue ArriRawDecoderSettings::setDownsamplingSetting(double horizontalFactor, double verticalFactor,
                                                          int qualityPercent) {
  mDownscaleMode = DownscaleMode::Downsampling;
  mHorizontalDownsampling = horizontalFactor;
  mVerticalDownsampling = verticalFactor;
  mDownsamplingQuality = qualityPercent;
  return validate();
}

ErrorValue ArriRawDecoderSettings::setProxyMode(bool enabled) {
  mProxyMode = enabled;
  return {};
}

ErrorValue ArriRawDecoderSettings::setProxyFactor(int factor) {
  mProxyFactor = factor;
  return factor == 1 || factor == 2 ? ErrorValue{}
                                    : invalid("proxy factor " + std::to_string(factor) + " is not 1 or 2");
}

ErrorValue ArriRawDecoderSettings::getColorTemperatureRange(CameraType cameraType, double& minimum,
                                                            double& maximum) const {
  // Every ALEXA-family camera offers 2000 K to 11000 K; an unknown camera gets the same range, reported.
  minimum = 2000.0;
  maximum = 11000.0;
  // Both limits are already filled in here, so a caller may ignore the error and still use them,
  // as validate() does.
  if (cameraType == CameraType::Unknown) {
    return ErrorValue(ErrorCode::NotSupported, "unknown camera type; the ALEXA range is assumed");
  }
  return {};
}

// Stops at the first setting that fails, so one call reports one problem even if there are
// several.
ErrorValue ArriRawDecoderSettings::validate() const {
  if (mColorEncoding != ColorEncoding::LogC && mColorEncoding != ColorEncoding::Rec709) {
    return invalid("unknown colour encoding " + std::to_string(static_cast<int>(mColorEncoding)));
  }
  if (mColorSpace != ColorSpace::Rec709 && mColorSpace != ColorSpace::P3D65 &&
      mColorSpace != ColorSpace::AlexaWideGamut) {
    return invalid("unknown colour space " + std::to_string(static_cast<int>(mColorSpace)));
  }
  if (mExposureIndex < kMinExposureIndex || mExposureIndex > kMaxExposureIndex) {
    return invalid("exposure index " + std::to_string(mExposureIndex) + " outside 50 to 3200");
  }
  if (mIllumination != Illumination::CorrelatedColorTemperature && mIllumination != Illumination::Daylight) {
    return invalid("unknown illumination " + std::to_string(static_cast<int>(mIllumination)));
  }
  double minKelvin = 0.0, maxKelvin = 0.0;
  (void)getColorTemperatureRange(mCameraType, minKelvin, maxKelvin);
  // Written as a negated range test so that NaN, for which every comparison is false, is refused
  // too; the tint test below works the same way.
  if (!(mKelvin >= minKelvin && mKelvin <= maxKelvin)) {
    return invalid("white balance " + std::to_string(mKelvin) + " K outside the camera's range");
  }
  if (!(mTint >= kMinTint && mTint <= kMaxTint)) {
    return invalid("tint " + std::to_string(mTint) + " outside -12 to +12");
  }
  if (mDownscaleMode != DownscaleMode::CenteredActiveImage && mDownscaleMode != DownscaleMode::Downsampling) {
    return invalid("unknown downscale mode");
  }
  // The factors count only in Downsampling mode; with the centred active image they are ignored.
  if (mDownscaleMode == DownscaleMode::Downsampling &&
      (mHorizontalDownsampling != 1.0 || mVerticalDownsampling != 1.0)) {
    return ErrorValue(ErrorCode::NotSupported, "only downsampling factors of 1.0 are implemented");
  }
  if (mDownsamplingQuality < 0 || mDownsamplingQuality > 100) {
    return invalid("downsampling quality outside 0 to 100");
  }
  if (mProxyFactor != 1 && mProxyFactor != 2) {
    return invalid("proxy factor " + std::to_string(mProxyFactor) + " is not 1 or 2");
  }
  return {};
}

}  // namespace ArriRaw
