// Pictures for VFX and dailies: scene-linear and ACES OpenEXR files with their standard attributes, looks
// through OpenColorIO, burn-ins, proxy sizes and frame ranges, on clips of the test scene made for each case.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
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
#include <HostKit/Plugin.h>

namespace {

namespace fs = std::filesystem;
namespace OCIO = OCIO_NAMESPACE;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

struct Rgb16 {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> rgb;  // top-down
  const std::uint16_t* At(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};

struct RgbF {
  std::uint32_t width = 0, height = 0;
  std::vector<float> rgb;
  const float* At(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};

Rgb16 ReadPng16(const fs::path& path) {
  Rgb16 picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (std::size_t i = 0; i < std::size_t{picture.width} * 3; ++i) {
        picture.rgb.push_back(static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]));
      }
    }
  } else {
    ADD_FAILURE() << "libpng failed on " << path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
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

class DailiesExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sRoot = fs::temp_directory_path() / ("osprane-dailies-" + std::to_string(getpid()));
    fs::remove_all(sRoot);
  }
  static void TearDownTestSuite() { fs::remove_all(sRoot); }

  // A small clip of the test scene, 29.97 frames per second with drop-frame timecode from 01:00:00;00.
  static std::vector<fs::path> MakeClip(const std::string& name, std::uint32_t exposureIndex, std::uint32_t frames = 3) {
    arimake::ClipOptions options;
    options.clipName = name;
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = frames;
    options.frameRate = 29970;
    options.startTimecode = 0x01000000;
    options.dropFrame = true;
    options.exposureIndex = exposureIndex;
    return arimake::writeClip(options, sRoot / name);
  }

  static RunResult Osprane(const std::vector<std::string>& arguments) {
    std::string command = "exec " + Quoted((HostKit::ProgramFolder() / "osprane").string());
    for (const auto& argument : arguments) command += " " + Quoted(argument);
    const fs::path out = sRoot / "stdout.txt", err = sRoot / "stderr.txt";
    command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) + " </dev/null";
    RunResult run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }

  // The scene's 18% grey patch, in the coordinates of the exported (active) picture.
  static std::pair<std::uint32_t, std::uint32_t> GreyPatchCentre() {
    const arimake::Geometry geometry = *arimake::geometryPreset("small");
    const arimake::PixelRect grey = arimake::greyPatchRect(geometry);
    const int left = static_cast<int>(geometry.width - geometry.activeWidth) / 2;
    const int top = static_cast<int>(geometry.height - geometry.activeHeight) / 2;
    return {static_cast<std::uint32_t>(grey.centerX() - left), static_cast<std::uint32_t>(grey.centerY() - top)};
  }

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
    std::vector<std::string> arguments = {"export", clip[0].string(), "--format", "exr", "--frames", "1-2", "--out",
                                          out.string()};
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
  const Rgb16 encoded = ReadPng16(logC / "A002C001_0000000.png");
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

}  // namespace
