// Pictures for VFX and dailies: scene-linear and ACES OpenEXR files with their standard attributes, looks
// through OpenColorIO, burn-ins, proxy sizes and frame ranges, on clips of the test scene made for each case.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ImfChromaticitiesAttribute.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <OpenColorIO/OpenColorIO.h>
#include <png.h>

#include <ArriClipWriter.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <PictureColour.h>
#include <TestSupport/ScratchFolder.h>

#include "OspraneFixture.h"

namespace {

namespace fs = std::filesystem;
namespace OCIO = OCIO_NAMESPACE;

using ospranetest::Quoted;
using ospranetest::ReadText;
using ospranetest::RunResult;
// 16-bit RGB as the PNG stores it.
using Rgb16 = ospranetest::Picture;

struct RgbF {
  std::uint32_t width = 0, height = 0;
  std::vector<float> rgb;
  const float* At(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};

// The PNG's Description text and whether it has a cHRM chunk.
std::pair<std::string, bool> PngColourTags(const fs::path& path) {
  std::pair<std::string, bool> tags;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return tags;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_textp text = nullptr;
    const int count = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < count; ++i) {
      if (std::string(text[i].key) == "Description") tags.first = text[i].text;
    }
    tags.second = png_get_valid(png, info, PNG_INFO_cHRM) != 0;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return tags;
}

RgbF ReadExr(const fs::path& path) {
  RgbF picture;
  Imf::RgbaInputFile file(path.c_str());
  const Imath::Box2i window = file.dataWindow();
  picture.width = static_cast<std::uint32_t>(window.max.x - window.min.x + 1);
  picture.height = static_cast<std::uint32_t>(window.max.y - window.min.y + 1);
  std::vector<Imf::Rgba> pixels(std::size_t{picture.width} * picture.height);
  file.setFrameBuffer(pixels.data() - window.min.x - window.min.y * std::ptrdiff_t(picture.width), 1, picture.width);
  file.readPixels(window.min.y, window.max.y);
  for (const auto& p : pixels) picture.rgb.insert(picture.rgb.end(), {float(p.r), float(p.g), float(p.b)});
  return picture;
}

// A .cube 3D LUT of `n` points a side made from `f` (red varies fastest, as the format has it).
template <typename F>
void WriteCube(const fs::path& path, int n, F f) {
  std::ofstream out(path);
  out << "LUT_3D_SIZE " << n << "\n";
  for (int b = 0; b < n; ++b) {
    for (int g = 0; g < n; ++g) {
      for (int r = 0; r < n; ++r) {
        const std::array<double, 3> v = f(r / (n - 1.0), g / (n - 1.0), b / (n - 1.0));
        out << v[0] << " " << v[1] << " " << v[2] << "\n";
      }
    }
  }
}

std::string ColorCorrection(const std::string& id, double slope, const std::string& input) {
  const std::string s = std::to_string(slope);
  return "<ColorCorrection id=\"" + id + "\">" +
         (input.empty() ? "" : "<InputDescription>" + input + "</InputDescription>") + "<SOPNode><Slope>" + s + " " +
         s + " " + s +
         "</Slope><Offset>0 0 0</Offset><Power>1 1 1</Power></SOPNode>"
         "<SatNode><Saturation>1</Saturation></SatNode></ColorCorrection>";
}

// The largest difference between two pictures of one size, in 16-bit codes.
int LargestDifference(const Rgb16& a, const Rgb16& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) largest = std::max(largest, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return largest;
}

class DailiesExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sScratch = std::make_unique<osptest::ScratchFolder>("osprane-dailies");
    sRoot = sScratch->Path();
  }
  static void TearDownTestSuite() { sScratch.reset(); }

  // A small clip of the test scene, 29.97 frames per second with drop-frame timecode from 01:00:00;00.
  static std::vector<fs::path> MakeClip(const std::string& name, std::uint32_t exposureIndex, std::uint32_t frames = 3,
                                        const arimake::Geometry& geometry = *arimake::geometryPreset("small")) {
    arimake::ClipOptions options;
    options.clipName = name;
    options.geometry = geometry;
    options.frameCount = frames;
    options.frameRate = 29970;
    options.startTimecode = 0x01000000;
    options.dropFrame = true;
    options.exposureIndex = exposureIndex;
    return arimake::writeClip(options, sRoot / name);
  }

  static RunResult Osprane(const std::vector<std::string>& arguments) {
    return osprane_test::Osprane(sRoot, arguments);
  }

  // The scene's 18% grey patch, in the coordinates of the exported (active) picture.
  static std::pair<std::uint32_t, std::uint32_t> GreyPatchCentre() {
    const arimake::Geometry geometry = *arimake::geometryPreset("small");
    const arimake::PixelRect grey = arimake::greyPatchRect(geometry);
    const int left = static_cast<int>(geometry.width - geometry.activeWidth) / 2;
    const int top = static_cast<int>(geometry.height - geometry.activeHeight) / 2;
    return {static_cast<std::uint32_t>(grey.centerX() - left), static_cast<std::uint32_t>(grey.centerY() - top)};
  }

  // The suite's folder, and its path.
  static inline std::unique_ptr<osptest::ScratchFolder> sScratch;
  static inline fs::path sRoot;
};

// A half float's precision at `value`: one step of its 11-bit significand.
double HalfStep(double value) { return std::ldexp(1.0, std::ilogb(std::max(std::fabs(value), 6.1e-5)) - 10); }

// Whatever the record's encoding, the EXR holds scene-linear light in ALEXA Wide Gamut with the gamut's
// chromaticities, the frame's own timecode, the rate and the clip's name.
TEST_F(DailiesExportTest, ExrHoldsSceneLinearLightWithItsAttributes) {
  struct Case {
    const char* clip;
    std::uint32_t exposureIndex;
    std::vector<std::string> settings;
  };
  for (const Case& c : {Case{"A001C001", 800, {}}, Case{"A001C002", 1600, {"--set", "colorEncoding=rec709"}}}) {
    SCOPED_TRACE(c.clip);
    const auto clip = MakeClip(c.clip, c.exposureIndex);
    const fs::path out = sRoot / (std::string(c.clip) + "-exr");
    std::vector<std::string> arguments = {"export", clip[0].string(), "--format",  "exr", "--frames",
                                          "1-2",    "--out",          out.string()};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    const RunResult run = Osprane(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path second = out / (std::string(c.clip) + "_0000002.exr");
    const RgbF picture = ReadExr(second);
    const auto [x, y] = GreyPatchCentre();
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(picture.At(x, y)[channel], 0.18, 0.01) << channel;
    // The whole chart: 18% grey reads the same on every exposure index's curve, the other patches only on
    // the right one.
    const arimake::Geometry geometry = *arimake::geometryPreset("small");
    const int left = static_cast<int>(geometry.width - geometry.activeWidth) / 2;
    const int top = static_cast<int>(geometry.height - geometry.activeHeight) / 2;
    for (const auto& patch : arimake::chartPatches(geometry)) {
      const float* read = picture.At(static_cast<std::uint32_t>(patch.rect.centerX() - left),
                                     static_cast<std::uint32_t>(patch.rect.centerY() - top));
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(read[channel], patch.value[channel], 0.002 + 0.03 * patch.value[channel])
            << "patch at " << patch.rect.centerX() << ", channel " << channel;
      }
    }

    const Imf::InputFile file(second.c_str());
    const Imf::Header& header = file.header();
    ASSERT_TRUE(Imf::hasChromaticities(header));
    const Imf::Chromaticities& chromaticities = Imf::chromaticities(header);
    EXPECT_FLOAT_EQ(chromaticities.red.x, 0.6840f);
    EXPECT_FLOAT_EQ(chromaticities.green.y, 0.8480f);
    EXPECT_FLOAT_EQ(chromaticities.blue.y, -0.1020f);
    EXPECT_FLOAT_EQ(chromaticities.white.x, 0.3127f);
    ASSERT_TRUE(Imf::hasTimeCode(header));
    const Imf::TimeCode& timeCode = Imf::timeCode(header);
    EXPECT_EQ(timeCode.hours(), 1);
    EXPECT_EQ(timeCode.minutes(), 0);
    EXPECT_EQ(timeCode.seconds(), 0);
    EXPECT_EQ(timeCode.frame(), 2) << "the timecode of frame 2, not of the clip's start";
    EXPECT_TRUE(timeCode.dropFrame());
    ASSERT_TRUE(Imf::hasFramesPerSecond(header));
    EXPECT_EQ(Imf::framesPerSecond(header).n, 30000);
    EXPECT_EQ(Imf::framesPerSecond(header).d, 1001u);
    const auto* name = header.findTypedAttribute<Imf::StringAttribute>("clipName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->value(), c.clip);
  }
}

// The ACES picture is what OpenColorIO's own ARRI transform makes of the Log C picture of the same frame, to
// the precision of a half float, in an ACES image container.
TEST_F(DailiesExportTest, AcesExrAgreesWithOpenColorIOsArriTransform) {
  const auto clip = MakeClip("A002C001", 800, 1);
  const fs::path logC = sRoot / "aces-logc", aces = sRoot / "aces-exr";
  RunResult run = Osprane({"export", clip[0].string(), "--set", "colorEncoding=logc", "--out", logC.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Osprane({"export", clip[0].string(), "--format", "exr", "--colorspace", "aces", "--out", aces.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rgb16 encoded = ospranetest::ReadPngRaw(logC / "A002C001_0000000.png");
  const RgbF written = ReadExr(aces / "A002C001_0000000.exr");
  ASSERT_EQ(encoded.width, written.width);
  ASSERT_EQ(encoded.height, written.height);

  const auto builtin = OCIO::BuiltinTransform::Create();
  builtin->setStyle("ARRI_ALEXA-LOGC-EI800-AWG_to_ACES2065-1");
  const auto cpu = OCIO::Config::CreateRaw()->getProcessor(builtin)->getDefaultCPUProcessor();
  int worst = 0;
  double worstSteps = 0;
  for (std::size_t i = 0; i < encoded.rgb.size() / 3; ++i) {
    float expected[3] = {encoded.rgb[3 * i] / 65535.0f, encoded.rgb[3 * i + 1] / 65535.0f,
                         encoded.rgb[3 * i + 2] / 65535.0f};
    cpu->applyRGB(expected);
    for (int c = 0; c < 3; ++c) {
      const double steps = std::fabs(written.rgb[3 * i + c] - expected[c]) / HalfStep(expected[c]);
      if (steps > worstSteps) {
        worstSteps = steps;
        worst = static_cast<int>(i);
      }
    }
  }
  EXPECT_LE(worstSteps, 1.0) << "pixel " << worst % written.width << ", " << worst / written.width;

  const Imf::InputFile file((aces / "A002C001_0000000.exr").c_str());
  const Imf::Header& header = file.header();
  ASSERT_TRUE(Imf::hasChromaticities(header));
  EXPECT_FLOAT_EQ(Imf::chromaticities(header).red.x, 0.7347f);
  EXPECT_FLOAT_EQ(Imf::chromaticities(header).blue.y, -0.0770f);
  EXPECT_FLOAT_EQ(Imf::chromaticities(header).white.x, 0.32168f);
  EXPECT_TRUE(header.compression() == Imf::PIZ_COMPRESSION || header.compression() == Imf::NO_COMPRESSION);
  EXPECT_NE(header.findTypedAttribute<Imf::IntAttribute>("acesImageContainerFlag"), nullptr);
  EXPECT_TRUE(Imf::hasTimeCode(header));
  EXPECT_TRUE(Imf::hasFramesPerSecond(header));
}

// Looks through OpenColorIO on the Log C picture: an identity LUT changes nothing, another LUT gives what
// OpenColorIO makes of the Log C export, and the movie says Rec 709 where the look makes it.
TEST_F(DailiesExportTest, LooksApplyAsOpenColorIOHasThem) {
  const auto clip = MakeClip("B001C001", 800, 2);
  const fs::path identity = sRoot / "identity.cube", known = sRoot / "known.cube";
  WriteCube(identity, 2, [](double r, double g, double b) { return std::array<double, 3>{r, g, b}; });
  WriteCube(known, 9, [](double r, double g, double b) {
    return std::array<double, 3>{std::pow(r, 1.8), 0.25 + 0.5 * g * b, 1.0 - 0.7 * r};
  });
  const fs::path logC = sRoot / "looks-logc";
  RunResult run =
      Osprane({"export", clip[0].string(), "--frames", "1", "--set", "colorEncoding=logc", "--out", logC.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rgb16 plain = ospranetest::ReadPngRaw(logC / "B001C001_0000001.png");

  // The Log C picture whatever the record says: the look works on it.
  run = Osprane({"export", clip[0].string(), "--frames", "1", "--set", "colorEncoding=rec709", "--look",
                 identity.string(), "--look-output", "logc", "--out", (sRoot / "looks-identity").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rgb16 unchanged = ospranetest::ReadPngRaw(sRoot / "looks-identity" / "B001C001_0000001.png");
  ASSERT_EQ(unchanged.rgb.size(), plain.rgb.size());
  EXPECT_EQ(LargestDifference(unchanged, plain), 0);

  run = Osprane({"export", clip[0].string(), "--frames", "1", "--look", known.string(), "--out",
                 (sRoot / "looks-known").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Rgb16 looked = ospranetest::ReadPngRaw(sRoot / "looks-known" / "B001C001_0000001.png");
  const auto transform = OCIO::FileTransform::Create();
  transform->setSrc(known.c_str());
  transform->setInterpolation(OCIO::INTERP_BEST);
  const auto cpu = OCIO::Config::CreateRaw()->getProcessor(transform)->getDefaultCPUProcessor();
  Rgb16 expected = plain;
  for (std::size_t i = 0; i < plain.rgb.size(); i += 3) {
    float rgb[3] = {plain.rgb[i] / 65535.0f, plain.rgb[i + 1] / 65535.0f, plain.rgb[i + 2] / 65535.0f};
    cpu->applyRGB(rgb);
    for (int c = 0; c < 3; ++c) {
      expected.rgb[i + c] = static_cast<std::uint16_t>(std::lround(std::clamp(rgb[c], 0.0f, 1.0f) * 65535.0f));
    }
  }
  // The Log C picture reaches the two roads through 15 and 16 bits: a code or two apart.
  EXPECT_LE(LargestDifference(looked, expected), 3);
  EXPECT_GT(LargestDifference(looked, plain), 10000) << "the look changed the picture";
  // Each picture names its colour space; Rec 709's primaries fit PNG's cHRM, ALEXA Wide Gamut's do not.
  const auto lookedTags = PngColourTags(sRoot / "looks-known" / "B001C001_0000001.png");
  EXPECT_NE(lookedTags.first.find("Rec 709"), std::string::npos) << lookedTags.first;
  EXPECT_TRUE(lookedTags.second);
  const auto plainTags = PngColourTags(logC / "B001C001_0000001.png");
  EXPECT_NE(plainTags.first.find("Log C3 (EI 800), ALEXA Wide Gamut"), std::string::npos) << plainTags.first;
  EXPECT_FALSE(plainTags.second);
}

// A look that is one 3D LUT runs as the LUT's lattice, on the samples as they come, to OpenColorIO's answer
// for every sample (pixels by the eight and the few left over, samples past full scale too); a look that is
// more than a 3D LUT runs through OpenColorIO's processor.
TEST(DailiesLookTest, OneLutLookRunsOnItsLatticeToOpenColorIOsAnswer) {
  const osptest::ScratchFolder folder("osprane-lattice");
  const fs::path known = folder / "known.cube", domain = folder / "domain.cube", cdl = folder / "grade.cc";
  const auto lut = [](double r, double g, double b) {
    return std::array<double, 3>{std::pow(r, 1.8), 0.25 + 0.5 * g * b, 1.0 - 0.7 * r * r};
  };
  WriteCube(known, 17, lut);
  {
    // The same table over a domain twice as wide: OpenColorIO scales the samples before the LUT.
    std::ofstream(domain) << "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n" << ReadText(known);
    std::ofstream(cdl) << ColorCorrection("sh010", 1.3, "");
  }
  osprane::HostPicture in;
  in.Reset(1001, 37);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < in.samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    if (i % 4 != 3) in.samples[i] = static_cast<std::uint16_t>((state >> 8) % 34000);
  }
  struct Case {
    fs::path file;
    bool lattice;
  };
  for (const Case& c : {Case{known, true}, Case{domain, false}, Case{cdl, false}}) {
    SCOPED_TRACE(c.file.filename().string());
    const osprane::PictureColour colour(osprane::LookSpec{c.file, "", osprane::LookOutput::kRec709}, 800);
    EXPECT_EQ(colour.LookRunsOnLattice(), c.lattice);
    osprane::HostPicture out;
    colour.ToDisplay(in.View(), out);
    const auto transform = OCIO::FileTransform::Create();
    transform->setSrc(c.file.c_str());
    transform->setInterpolation(OCIO::INTERP_BEST);
    const auto cpu = OCIO::Config::CreateRaw()->getProcessor(transform)->getDefaultCPUProcessor();
    int worst = 0;
    for (std::size_t i = 0; i < in.samples.size(); i += 4) {
      float rgb[3] = {in.samples[i + 2] / 32768.0f, in.samples[i + 1] / 32768.0f, in.samples[i] / 32768.0f};
      cpu->applyRGB(rgb);
      for (int channel = 0; channel < 3; ++channel) {
        const long expected = std::lround(std::clamp(rgb[channel], 0.0f, 1.0f) * 32768.0f);
        worst = std::max(worst, static_cast<int>(std::labs(out.samples[i + 2 - channel] - expected)));
      }
      ASSERT_EQ(out.samples[i + 3], 32768);
    }
    EXPECT_LE(worst, 1);
  }
}

// An ASC CDL that says it takes scene-linear light: slope 2 doubles the EXR's light; from a collection the
// correction --cccid names.
TEST_F(DailiesExportTest, CdlSlopeTwoDoublesSceneLinearLight) {
  const auto clip = MakeClip("B002C001", 800, 1);
  const fs::path cdl = sRoot / "double.cdl", ccc = sRoot / "grades.ccc";
  std::ofstream(cdl) << "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\"><ColorDecision>"
                     << ColorCorrection("sh010", 2.0, "scene-linear ALEXA Wide Gamut")
                     << "</ColorDecision></ColorDecisionList>";
  std::ofstream(ccc) << "<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">"
                     << ColorCorrection("sh020", 0.5, "scene-linear") << ColorCorrection("sh030", 2.0, "scene-linear")
                     << "</ColorCorrectionCollection>";
  const fs::path plain = sRoot / "cdl-plain";
  RunResult run = Osprane({"export", clip[0].string(), "--format", "exr", "--out", plain.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const RgbF light = ReadExr(plain / "B002C001_0000000.exr");
  struct Case {
    std::vector<std::string> look;
  };
  for (const Case& c : {Case{{"--look", cdl.string()}}, Case{{"--look", ccc.string(), "--cccid", "sh030"}}}) {
    SCOPED_TRACE(c.look[1]);
    const fs::path out = sRoot / ("cdl-" + fs::path(c.look[1]).extension().string().substr(1));
    std::vector<std::string> arguments = {"export", clip[0].string(), "--format", "exr", "--out", out.string()};
    arguments.insert(arguments.end(), c.look.begin(), c.look.end());
    run = Osprane(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const RgbF doubled = ReadExr(out / "B002C001_0000000.exr");
    ASSERT_EQ(doubled.rgb.size(), light.rgb.size());
    double worst = 0;
    for (std::size_t i = 0; i < light.rgb.size(); ++i) {
      worst = std::max(worst, std::fabs(doubled.rgb[i] - 2.0 * light.rgb[i]) / HalfStep(2.0 * light.rgb[i]));
    }
    EXPECT_LE(worst, 1.0);
  }
  // A display look has no scene-linear light to give an EXR.
  run = Osprane({"export", clip[0].string(), "--format", "exr", "--look", cdl.string(), "--look-output", "rec709",
                 "--out", (sRoot / "cdl-refused").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("scene-linear"), std::string::npos) << run.err;
}

// The burn-in: in a dark box on the bottom rows, white text, every frame its own timecode; nothing else of the
// picture changes.
TEST_F(DailiesExportTest, BurnInSitsInABoxAtTheBottomWithEachFramesTimecode) {
  const auto clip = MakeClip("B003C001", 800, 3, arimake::Geometry{640, 360, 640, 360});
  const fs::path plain = sRoot / "burn-plain", burnt = sRoot / "burn-in";
  RunResult run = Osprane({"export", clip[0].string(), "--frames", "1-2", "--out", plain.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  run = Osprane({"export", clip[0].string(), "--frames", "1-2", "--burn-in", "{timecode} {clip} {frame}", "--out",
                 burnt.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<int, Rgb16> boxes;
  for (int frame : {1, 2}) {
    SCOPED_TRACE(frame);
    const std::string name = "B003C001_000000" + std::to_string(frame) + ".png";
    const Rgb16 before = ospranetest::ReadPngRaw(plain / name), after = ospranetest::ReadPngRaw(burnt / name);
    ASSERT_EQ(after.rgb.size(), before.rgb.size());
    std::uint32_t top = after.height, bottom = 0;
    for (std::uint32_t y = 0; y < after.height; ++y) {
      for (std::uint32_t i = 0; i < after.width * 3; ++i) {
        if (after.rgb[y * after.width * 3 + i] != before.rgb[y * after.width * 3 + i]) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      }
    }
    // One line of text a 27th of the height, with its box, near the bottom edge.
    ASSERT_LT(top, after.height);
    EXPECT_GT(top, after.height * 4 / 5) << "the box starts at row " << top;
    EXPECT_LT(bottom, after.height - 1);
    EXPECT_GT(bottom - top, after.height / 27);
    int white = 0, darker = 0;
    for (std::uint32_t y = top; y <= bottom; ++y) {
      for (std::uint32_t x = 0; x < after.width; ++x) {
        const std::uint16_t* p = after.At(x, y);
        const std::uint16_t* q = before.At(x, y);
        white += p[0] > 60000 && p[1] > 60000 && p[2] > 60000;
        darker += p[1] < q[1];
      }
    }
    EXPECT_GT(white, 50) << "text";
    EXPECT_GT(darker, white) << "the box";
    Rgb16 box{after.width, bottom - top + 1, {}};
    box.rgb.assign(after.rgb.begin() + top * after.width * 3, after.rgb.begin() + (bottom + 1) * after.width * 3);
    boxes[frame] = box;
  }
  EXPECT_FALSE(boxes[1].rgb == boxes[2].rgb) << "each frame shows its own timecode and number";

  run = Osprane({"export", clip[0].string(), "--burn-in", "{shot}", "--out", (sRoot / "burn-refused").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("{shot}"), std::string::npos) << run.err;
}

// A movie's burn-in, decoded again: every frame shows its own timecode in the rows at the bottom. The scene
// keeps still there (its ramp), so any change between two frames' rows beyond the codec's is the text's.
TEST_F(DailiesExportTest, MovieBurnInShowsEachFramesTimecode) {
  const auto clip = MakeClip("B003C002", 800, 3, arimake::Geometry{640, 360, 640, 360});
  // The largest change of luma between the decoded frames' bottom sixth, with the burn-in and without.
  const auto bottomChange = [&](const std::vector<std::string>& burnIn) {
    const fs::path movie = sRoot / (burnIn.empty() ? "burn-plain.mov" : "burn-in.mov");
    const fs::path raw = sRoot / "burn-luma.raw";
    std::vector<std::string> arguments = {"export", clip[0].string(), "--format",    "prores", "--frames",
                                          "1-2",    "--out",          movie.string()};
    arguments.insert(arguments.end(), burnIn.begin(), burnIn.end());
    const RunResult run = Osprane(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string command = "ffmpeg -v error -y -i " + Quoted(movie.string()) + " -pix_fmt gray -f rawvideo " +
                                Quoted(raw.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string luma = ReadText(raw);
    const std::size_t frame = 640 * 360;
    EXPECT_EQ(luma.size(), 2 * frame);
    int largest = 0;
    for (std::size_t i = 640 * 300; i < frame && luma.size() == 2 * frame; ++i) {
      largest = std::max(largest, std::abs(int{static_cast<unsigned char>(luma[i])} -
                                           int{static_cast<unsigned char>(luma[frame + i])}));
    }
    return largest;
  };
  EXPECT_LT(bottomChange({}), 16) << "the codec alone";
  EXPECT_GT(bottomChange({"--burn-in", "{timecode} {frame}"}), 100) << "the text changed from frame to frame";
}

// A movie of part of the clip: the frames asked for by number or by timecode, its timecode the first frame's,
// at a proxy size letterboxed to exactly the size asked.
TEST_F(DailiesExportTest, MovieOfAFrameRangeStartsAtItsFirstFramesTimecode) {
  const auto clip = MakeClip("B004C001", 800, 4);
  struct Case {
    std::vector<std::string> range;
  };
  for (const Case& c : {Case{{"--frames", "1-2"}}, Case{{"--in", "01:00:00;01", "--out-tc", "01:00:00;02"}}}) {
    SCOPED_TRACE(c.range[0]);
    const fs::path movie = sRoot / ("range" + c.range[0] + ".mov");
    std::vector<std::string> arguments = {"export",   clip[0].string(), "--format", "prores",
                                          "--resize", "96x64",          "--out",    movie.string()};
    arguments.insert(arguments.end(), c.range.begin(), c.range.end());
    const RunResult run = Osprane(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path probe = sRoot / "probe.txt";
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=width,height,nb_read_frames:stream_tags=timecode -of default=nw=1 " +
        Quoted(movie.string()) + " >" + Quoted(probe.string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(probe);
    const std::string fields = ReadText(probe);
    for (const char* field : {"nb_read_frames=2\n", "TAG:timecode=01:00:00;01\n", "width=96\n", "height=64\n"}) {
      EXPECT_NE(fields.find(field), std::string::npos) << field << " in\n" << fields;
    }
  }
  // A timecode outside the clip is refused, in words that name the option that gave it.
  struct Outside {
    const char* option;
    const char* timecode;
  };
  for (const Outside& o : {Outside{"--in", "00:59:59;29"}, Outside{"--out-tc", "01:00:00;04"}}) {
    SCOPED_TRACE(o.option);
    const RunResult outside = Osprane(
        {"export", clip[0].string(), "--format", "prores", o.option, o.timecode, "--out", (sRoot / "x.mov").string()});
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.err.find(std::string(o.option) + " " + o.timecode + " is outside the clip"), std::string::npos)
        << outside.err;
  }
}

}  // namespace
