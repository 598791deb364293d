// How a decoder develops a frame: output encoding and primaries, exposure index, adopted white, size.
// Settings are plain values: copy them freely; a decoder takes its own copy at setup.
#pragma once

#include <cstddef>

#include "ArriRawSDK/ErrorValue.h"
#include "ArriRawSDK/RawImageMetadata.h"

namespace ArriRaw {

// Transfer function of the delivered picture.
enum class ColorEncoding : int {
  LogC = 0,    // ARRI Log C (v3) for the chosen exposure index
  Rec709 = 1,  // ITU-R BT.709 transfer function, clipped to the display range
};

// Primaries of the delivered picture (all with the D65 white).
enum class ColorSpace : int {
  Rec709 = 0,
  P3D65 = 1,
  AlexaWideGamut = 5,
};

// How the adopted white's Kelvin value becomes a chromaticity.
enum class Illumination : int {
  CorrelatedColorTemperature = 0,  // the Planckian locus, shifted along green-magenta by the tint
  Daylight = 1,                    // the CIE daylight locus (from 4000 K; the Planckian locus below)
};

enum class DownscaleMode : int {
  CenteredActiveImage = 0,  // deliver only the centred active image
  Downsampling = 1,         // deliver the whole image, scaled by the downsampling setting
};

enum class CameraType : int {
  Unknown = 0,
  Alexa = 1,
  AlexaXT = 2,
  AlexaSXT = 3,
  AlexaMini = 4,
  Amira = 5,
  AlexaLF = 6,
  AlexaMiniLF = 7,
  Alexa65 = 8,
};

enum class RenderMode : int {
  Cpu = 0,
};

// The camera type named by a header's camera model text ("ALEXA", "ALEXA XT", "ALEXA Mini", ...).
CameraType cameraTypeFromModel(const char* modelText, std::size_t maxLength);

class ArriRawDecoderSettings {
 public:
  static constexpr int kMinExposureIndex = 50;
  static constexpr int kMaxExposureIndex = 3200;
  static constexpr double kMinTint = -12.0;
  static constexpr double kMaxTint = 12.0;

  ArriRawDecoderSettings() = default;

  // The clip's defaults as the camera recorded them: encoding (Rec 709 when the camera's target colour space
  // is Rec 709, Log C otherwise) with its primaries, exposure index, white balance and tint, camera type and
  // active image size. Size settings (proxy, downscale) are left as they are.
  ErrorValue setFromFileHeader(const RawImageMetadata& metadata);

  ErrorValue setColorEncoding(ColorEncoding encoding);
  ColorEncoding getColorEncoding() const { return mColorEncoding; }
  ErrorValue setColorSpace(ColorSpace space);
  ColorSpace getColorSpace() const { return mColorSpace; }

  ErrorValue setISO(int exposureIndex);
  int getISO() const { return mExposureIndex; }

  // The white the picture is balanced for. With `useGivenWhite` false every frame keeps the white that the
  // camera recorded with it (the given values are still stored and reported).
  ErrorValue setAdoptedWhite(Illumination illumination, double kelvin, double greenMagentaTint, bool useGivenWhite);
  Illumination getIllumination() const { return mIllumination; }
  double getCorrelatedColorTemperature() const { return mKelvin; }
  double getGreenMagentaTint() const { return mTint; }
  bool getUseGivenWhite() const { return mUseGivenWhite; }

  ErrorValue setDownscaleMode(DownscaleMode mode);
  DownscaleMode getDownscaleMode() const { return mDownscaleMode; }
  // Scale factors of the whole image (only 1.0 is implemented) and a quality in percent (0 to 100); also
  // selects DownscaleMode::Downsampling.
  ErrorValue setDownsamplingSetting(double horizontalFactor, double verticalFactor, int qualityPercent);
  double getHorizontalDownsampling() const { return mHorizontalDownsampling; }
  double getVerticalDownsampling() const { return mVerticalDownsampling; }
  int getDownsamplingQuality() const { return mDownsamplingQuality; }

  // Proxy mode develops each 2×2 quad of sensor pixels into one pixel (factor 2): integer half size.
  ErrorValue setProxyMode(bool enabled);
  bool getProxyMode() const { return mProxyMode; }
  ErrorValue setProxyFactor(int factor);
  int getProxyFactor() const { return mProxyFactor; }
  // 1, or the proxy factor when proxy mode is on.
  int effectiveScaleDivisor() const { return mProxyMode ? mProxyFactor : 1; }

  CameraType getCameraType() const { return mCameraType; }
  // Kelvin range of the white balance that the camera type offers.
  ErrorValue getColorTemperatureRange(CameraType cameraType, double& minimum, double& maximum) const;

  // Active image size taken from the header (0 before setFromFileHeader).
  int getActiveWidth() const { return mActiveWidth; }
  int getActiveHeight() const { return mActiveHeight; }

  // Refuses what a development cannot honour; the message names the first offending value.
  ErrorValue validate() const;

 private:
  ColorEncoding mColorEncoding = ColorEncoding::LogC;
  ColorSpace mColorSpace = ColorSpace::AlexaWideGamut;
  int mExposureIndex = 800;
  Illumination mIllumination = Illumination::CorrelatedColorTemperature;
  double mKelvin = 5600.0;
  double mTint = 0.0;
  bool mUseGivenWhite = true;
  DownscaleMode mDownscaleMode = DownscaleMode::Downsampling;
  double mHorizontalDownsampling = 1.0;
  double mVerticalDownsampling = 1.0;
  int mDownsamplingQuality = 100;
  bool mProxyMode = false;
  int mProxyFactor = 1;
  CameraType mCameraType = CameraType::Unknown;
  int mActiveWidth = 0;
  int mActiveHeight = 0;
};

}  // namespace ArriRaw
