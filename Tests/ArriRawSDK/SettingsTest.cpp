// Decoder settings: header defaults, the values the plug-in relies on, and what validation refuses.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"
#include "DevelopHelpers.h"

namespace {

// Checked at compile time, so renumbering one of these enumerators stops the build.
static_assert(static_cast<int>(ArriRaw::ColorEncoding::LogC) == 0);
static_assert(static_cast<int>(ArriRaw::ColorEncoding::Rec709) == 1);
static_assert(static_cast<int>(ArriRaw::ColorSpace::AlexaWideGamut) == 5);
static_assert(static_cast<int>(ArriRaw::ColorSpace::Rec709) == 0);
static_assert(static_cast<int>(ArriRaw::ColorSpace::P3D65) == 1);
static_assert(static_cast<int>(ArriRaw::DownscaleMode::CenteredActiveImage) == 0);

// Reads the metadata of a frame held in memory, with no setup beforehand. It uses EXPECT because
// gtest's ASSERT macros return without a value and so cannot stand in a function that returns one.
ArriRaw::RawImageMetadata parse(const std::vector<std::uint8_t>& file) {
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata m;
  EXPECT_FALSE(decoder.read(m, file.data(), file.size()).isError());
  return m;
}

TEST(Settings, DefaultsComeFromTheHeader) {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  o.exposureIndex = 1600;
  o.whiteBalanceKelvin = 4300;
  o.greenTint = 3.0f;
  o.cameraModel = "ALEXA Mini";
  // Target colour space 1 is expected to give LogC in ALEXA Wide Gamut; the second half of the
  // test sets 0 and expects Rec709 for both encoding and colour space.
  o.targetColorSpace = 1;
  ArriRaw::ArriRawDecoderSettings s;
  ASSERT_FALSE(s.setFromFileHeader(parse(arimake::makeFrameFile(o, 0))).isError());
  EXPECT_EQ(s.getColorEncoding(), ArriRaw::ColorEncoding::LogC);
  EXPECT_EQ(s.getColorSpace(), ArriRaw::ColorSpace::AlexaWideGamut);
  EXPECT_EQ(s.getISO(), 1600);
  EXPECT_EQ(s.getCorrelatedColorTemperature(), 4300.0);
  EXPECT_EQ(s.getGreenMagentaTint(), 3.0);
  EXPECT_EQ(s.getIllumination(), ArriRaw::Illumination::CorrelatedColorTemperature);
  EXPECT_EQ(s.getCameraType(), ArriRaw::CameraType::AlexaMini);
  EXPECT_FALSE(s.validate().isError());

  o.targetColorSpace = 0;
  // "ALEXA" is also the beginning of "ALEXA Mini", so the two headers together show that the
  // camera type does not come from a match on the prefix alone. The settings object is reused, so
  // the second header must replace what the first one set.
  o.cameraModel = "ALEXA";
  ASSERT_FALSE(s.setFromFileHeader(parse(arimake::makeFrameFile(o, 0))).isError());
  EXPECT_EQ(s.getColorEncoding(), ArriRaw::ColorEncoding::Rec709);
  EXPECT_EQ(s.getColorSpace(), ArriRaw::ColorSpace::Rec709);
  EXPECT_EQ(s.getCameraType(), ArriRaw::CameraType::Alexa);

  double lo = 0, hi = 0;
  EXPECT_FALSE(s.getColorTemperatureRange(s.getCameraType(), lo, hi).isError());
  EXPECT_EQ(lo, 2000.0);
  EXPECT_EQ(hi, 11000.0);
}

// One row of the table: change is applied to default settings, and valid says whether validate
// must then accept them. The name becomes part of the gtest test name, so it must be unique and
// made of letters and digits.
struct Case {
  const char* name;
  std::function<void(ArriRaw::ArriRawDecoderSettings&)> change;
  bool valid;
};

class Validation : public ::testing::TestWithParam<Case> {};

TEST_P(Validation, RefusesWhatCannotBeDeveloped) {
  ArriRaw::ArriRawDecoderSettings s;
  GetParam().change(s);
  const ArriRaw::ErrorValue e = s.validate();
  // The verdict is taken from validate alone, since the rows discard what the setters return. A
  // refusal must also carry a message.
  EXPECT_EQ(e.isError(), !GetParam().valid) << e.message();
  if (e.isError()) {
    EXPECT_FALSE(e.message().empty());
  }
}

using S = ArriRaw::ArriRawDecoderSettings;
// Makes a change that sets only the white point. k and t are captured by value because the
// returned lambda runs long after this call has ended.
const auto white = [](double k, double t) {
  return [k, t](S& s) { (void)s.setAdoptedWhite(ArriRaw::Illumination::CorrelatedColorTemperature, k, t, true); };
};

// Limits are tested from both sides: EI 50 and 3200 pass while 49 and 3201 fail, and the same goes
// for 2000 and 11000 K. NaN has its own row because each ordered comparison with it is false, so a
// check for "too low or too high" would let it through. The casts make enum values that have no
// place in the accepted set. Proxy factors 3 and 0 are refused although those rows never switch
// proxy mode on.
INSTANTIATE_TEST_SUITE_P(
    Table, Validation,
    ::testing::Values(Case{"Defaults", [](S&) {}, true}, Case{"Ei50", [](S& s) { (void)s.setISO(50); }, true},
                      Case{"Ei3200", [](S& s) { (void)s.setISO(3200); }, true},
                      Case{"Ei49", [](S& s) { (void)s.setISO(49); }, false},
                      Case{"Ei3201", [](S& s) { (void)s.setISO(3201); }, false},
                      Case{"Kelvin2000", white(2000, 0), true}, Case{"Kelvin11000", white(11000, 0), true},
                      Case{"Kelvin1999", white(1999, 0), false}, Case{"Kelvin11001", white(11001, 0), false},
                      Case{"KelvinNaN", white(std::nan(""), 0), false}, Case{"TintPlus8", white(5600, 8), true},
                      Case{"TintMinus8", white(5600, -8), true}, Case{"TintPlus13", white(5600, 13), false},
                      Case{"UnknownEncoding", [](S& s) { (void)s.setColorEncoding(ArriRaw::ColorEncoding(7)); }, false},
                      Case{"UnknownColorSpace", [](S& s) { (void)s.setColorSpace(ArriRaw::ColorSpace(3)); }, false},
                      Case{"UnknownIllumination",
                           [](S& s) { (void)s.setAdoptedWhite(ArriRaw::Illumination(9), 5600, 0, true); }, false},
                      Case{"ProxyFactor2",
                           [](S& s) {
                             (void)s.setProxyMode(true);
                             (void)s.setProxyFactor(2);
                           },
                           true},
                      Case{"ProxyFactor3", [](S& s) { (void)s.setProxyFactor(3); }, false},
                      Case{"ProxyFactor0", [](S& s) { (void)s.setProxyFactor(0); }, false},
                      Case{"Downsampling1", [](S& s) { (void)s.setDownsamplingSetting(1.0, 1.0, 100); }, true},
                      Case{"DownsamplingHalf", [](S& s) { (void)s.setDownsamplingSetting(0.5, 0.5, 100); }, false},
                      Case{"CentredActive", [](S& s) { (void)s.setDownscaleMode(ArriRaw::DownscaleMode(0)); }, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Settings, SetupKeepsInvalidSettingsSoTheCheckSeesThem) {
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::ArriRawDecoderSettings s;
  (void)s.setISO(5000);
  // setup reports the error and yet stores the settings, so a caller that reads them back with
  // getSetup can validate them and get the reason.
  EXPECT_TRUE(decoder.setup(s).isError());
  ArriRaw::ArriRawDecoderSettings back;
  EXPECT_FALSE(decoder.getSetup(back).isError());
  EXPECT_EQ(back.getISO(), 5000);
  EXPECT_TRUE(back.validate().isError());
}

TEST(Settings, FinalDimensionsOfTheCentredActiveImage) {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("3424x2202-3414");
  // Only the header matters here.
  const ArriRawMeta::ArriFileHeaderV3 header = arimake::makeHeader(o, 0);
  // The metadata is filled from a header alone through the reference that arriFileHeader returns;
  // no frame is packed or parsed.
  ArriRaw::RawImageMetadata m;
  m.arriFileHeader() = header;
  ArriRaw::ArriRawDecoderSettings full;
  (void)full.setFromFileHeader(m);
  (void)full.setDownscaleMode(ArriRaw::DownscaleMode::CenteredActiveImage);
  // Copied before full changes to downsampling further down, so half keeps the centred active
  // image.
  ArriRaw::ArriRawDecoderSettings half = full;
  (void)half.setProxyMode(true);
  (void)half.setProxyFactor(2);
  ArriRaw::ArriRawImageDecoder decoder;
  int w = 0, h = 0;
  (void)decoder.setup(full);
  (void)decoder.getFinalDimensions(3424, 2202, w, h);
  EXPECT_EQ(w, 3414);
  EXPECT_EQ(h, 2198);
  (void)decoder.setup(half);
  (void)decoder.getFinalDimensions(1712, 1101, w, h);
  // In proxy mode the caller passes dimensions already halved, 3424 x 2202 becoming 1712 x 1101,
  // and the active 3414 x 2198 comes out as 1707 x 1099.
  EXPECT_EQ(w, 1707);
  EXPECT_EQ(h, 1099);
  (void)full.setDownsamplingSetting(1.0, 1.0, 100);
  (void)decoder.setup(full);
  (void)decoder.getFinalDimensions(3424, 2202, w, h);
  // The downsampling setting, made after the downscale mode, takes its place: the whole image is
  // expected, not the active part.
  EXPECT_EQ(w, 3424);
  EXPECT_EQ(h, 2202);
}

TEST(ColorScience, LogCAtEi800IsArrisPublishedCurve) {
  const ArriRaw::LogCCurve c = ArriRaw::LogCCurve::forExposureIndex(800);
  // A tolerance of 5e-7 is half a unit in the sixth decimal, so the constants must agree as far as
  // they are written out.
  EXPECT_NEAR(c.cut, 0.010591, 5e-7);
  EXPECT_NEAR(c.a, 5.555556, 5e-7);
  EXPECT_NEAR(c.b, 0.052272, 5e-7);
  EXPECT_NEAR(c.c, 0.247190, 5e-7);
  EXPECT_NEAR(c.d, 0.385537, 5e-7);
  EXPECT_NEAR(c.e, 5.367655, 5e-6);
  EXPECT_NEAR(c.f, 0.092809, 5e-7);
  // 0.18 lies above the cut, on the logarithmic part: 0.247190 * log10(5.555556 * 0.18 + 0.052272)
  // + 0.385537 is about 0.3910.
  EXPECT_NEAR(c.encode(0.18), 0.391, 5e-4);
  // 0 and 0.005 lie below the cut of 0.010591 and 0.18 and 4 above it, so both parts of the curve
  // are inverted.
  for (double x : {0.0, 0.005, 0.18, 4.0}) EXPECT_NEAR(c.decode(c.encode(x)), x, 1e-9);
  // Every exposure index puts 18% grey at the same code.
  for (int ei : {160, 400, 1600, 3200}) {
    EXPECT_NEAR(ArriRaw::LogCCurve::forExposureIndex(ei).encode(0.18), 400.0 / 1023.0, 1e-4) << ei;
  }
}

TEST(ColorScience, LightColoursFollowTheKelvinScale) {
  // Warmer light is redder and less blue; D65-ish light is nearly neutral in ALEXA Wide Gamut (D65 white).
  const ArriRaw::Rgb tungsten = ArriRaw::lightRgb(ArriRaw::Illumination::CorrelatedColorTemperature, 3200, 0);
  const ArriRaw::Rgb day = ArriRaw::lightRgb(ArriRaw::Illumination::Daylight, 6504, 0);
  EXPECT_GT(tungsten[0], 1.0);
  EXPECT_LT(tungsten[2], 1.0);
  EXPECT_NEAR(day[0], 1.0, 0.01);
  EXPECT_NEAR(day[2], 1.0, 0.01);
}

}  // namespace
