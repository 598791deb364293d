// The demosaic on pieces of real photographs (from the Debian package libjxl-testdata), recorded through the
// camera model at test time: fine diagonal texture and saturated colour edges, where a demosaic that reads its
// directions from too little of the picture breaks detail into zipper and loses sharpness. Each piece has a
// floor for the display-encoded CPSNR at its edges and a ceiling for its zipper share, on both kernel paths; and
// with the sensor's noise at EI 3200, a floor for the CPSNR over all pixels.
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriFileHeader.h>

#include "CpuFeatures.h"
#include "Development.h"
#include "PhotoScore.h"

namespace {

const std::filesystem::path kPhotographs = "/usr/share/libjxl-testdata";

constexpr int kSide = 256, kBorder = 8;

// A kSide square of `photograph` at (x, y), recorded through the camera model at `exposureIndex` (with
// `noise`, if any), developed on both kernel paths and fitted to the scene: `check` sees each path's figures.
void ScoreOnBothPaths(const char* photograph, int x, int y, int exposureIndex, std::optional<photoscore::Noise> noise,
                      const std::function<void(const photoscore::Figures&)>& check) {
  SCOPED_TRACE(photograph);
  const std::optional<photoscore::Picture> loaded = photoscore::loadPhotograph(kPhotographs / photograph);
  ASSERT_TRUE(loaded) << "libjxl-testdata is missing (scripts/setup-debian.sh installs it)";
  const photoscore::Picture scene = photoscore::crop(*loaded, x, y, kSide, kSide);
  const photoscore::Recording recording = photoscore::record(scene, exposureIndex, noise);
  const photoscore::Classes classes = photoscore::classify(scene, kBorder);
  for (bool avx2 : {true, false}) {
    SCOPED_TRACE(avx2 ? "AVX2 where the CPU has it" : "portable");
    ArriRaw::detail::allowAvx2(avx2);
    std::optional<photoscore::Picture> developed = photoscore::developWithSdk(recording.file);
    ArriRaw::detail::allowAvx2(true);
    ASSERT_TRUE(developed);
    (void)photoscore::fitGains(*developed, scene, kBorder);
    check(photoscore::measure(*developed, scene, classes, kBorder));
  }
}

struct Piece {
  const char* photograph;
  int x, y;
  double edgesAtLeast;  // dB
  double zipperAtMost;  // % of pixels
};

TEST(PhotoDemosaic, PiecesOfPhotographsKeepTheirEdgesWithoutZipper) {
  const Piece pieces[] = {
      // Blossom on a twig against a soft background; a fine mossy texture against the sky; a flower; a chair's
      // thin dark outlines and floorboards' seams in a bright room.
      {"external/wesaturate/500px/u76c0g_bliznaca_srgb8.png", 192, 64, 33.6, 1.45},
      {"external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png", 0, 0, 31.0, 3.0},
      {"jxl/flower/flower.png", 1000, 600, 45.35, 0.025},
      {"jxl/hdr_room.png", 384, 192, 31.92, 0.70},
  };
  for (const Piece& piece : pieces) {
    ScoreOnBothPaths(piece.photograph, piece.x, piece.y, 800, std::nullopt, [&](const photoscore::Figures& f) {
      EXPECT_GE(f.edges, piece.edgesAtLeast);
      EXPECT_LE(f.zipper, piece.zipperAtMost);
    });
  }
}

// The same with the sensor's photon and read noise at EI 3200 (seeded, so the figures repeat), scored against
// the noise-free scene: in the shadows the noise is as large as the colour differences, and a demosaic that
// takes them from one neighbour each, or puts a site's noise into its green, shows it as coloured grain.
TEST(PhotoDemosaic, PiecesOfPhotographsAtEi3200KeepTheirColourQuiet) {
  const struct {
    const char* photograph;
    int x, y;
    double allAtLeast;  // dB
  } pieces[] = {
      // Dark foliage and sky; the mossy texture of the first test.
      {"external/wesaturate/500px/tmshre_riaphotographs_srgb8.png", 0, 192, 30.54},
      {"external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png", 0, 0, 27.0},
  };
  for (const auto& piece : pieces) {
    ScoreOnBothPaths(piece.photograph, piece.x, piece.y, 3200, photoscore::Noise{20000.0, 6.0, 5},
                     [&](const photoscore::Figures& f) { EXPECT_GE(f.all, piece.allAtLeast); });
  }
}

// The development smooths colour differences within the noise it expects of the sensor only as far as the
// frame shows that noise: it measures it on the frame's green, where fine texture must not count as noise.
TEST(PhotoDemosaic, TheFramesOwnNoiseIsMeasuredAgainstTheSensors) {
  const char* const moss = "external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png";  // beyond what the filter resolves
  const char* const sky = "external/wesaturate/500px/tmshre_riaphotographs_srgb8.png";  // sky and soft foliage
  const photoscore::Noise sensor{20000.0, 6.0, 3};
  // Four times the electrons at white and twice the read noise: a quarter of the variance.
  const photoscore::Noise quieter{80000.0, 12.0, 3};
  const struct {
    const char* photograph;
    std::optional<photoscore::Noise> noise;
    int exposureIndex;
    double shareAtLeast, shareAtMost;
  } cases[] = {
      {moss, std::nullopt, 800, 0.0, 0.1}, {moss, std::nullopt, 3200, 0.0, 0.1}, {moss, sensor, 3200, 0.9, 1.0},
      {sky, sensor, 800, 0.9, 1.0},        {sky, sensor, 3200, 0.9, 1.0},        {sky, quieter, 800, 0.4, 0.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.photograph) + (c.noise ? " with noise" : " noise-free") + " at EI " +
                 std::to_string(c.exposureIndex));
    const std::optional<photoscore::Picture> photograph = photoscore::loadPhotograph(kPhotographs / c.photograph);
    ASSERT_TRUE(photograph) << "libjxl-testdata is missing (scripts/setup-debian.sh installs it)";
    const photoscore::Recording recording =
        photoscore::record(photoscore::crop(*photograph, 0, 0, kSide, kSide), c.exposureIndex, c.noise);
    ArriRawMeta::ArriFileHeaderV3 header{};
    std::memcpy(&header, recording.file.data(), sizeof(header));
    ArriRaw::detail::Development dev;
    dev.stream = recording.file.data() + header.headerSize;
    dev.streamSize = header.imageDataSize;
    dev.sensorWidth = static_cast<int>(header.imageWidth);
    dev.sensorHeight = static_cast<int>(header.imageHeight);
    dev.black = static_cast<float>(header.blackLevel);
    // The recording's balance and exposure index, as the decoder develops it by default.
    const std::array<double, 3> gains = {1.0 / recording.gains[0], 1.0 / recording.gains[1], 1.0 / recording.gains[2]};
    for (int k = 0; k < 3; ++k) dev.gain[k] = static_cast<float>(gains[k] / (4095.0 - header.blackLevel));
    dev.noise = ArriRaw::detail::sensorNoise(gains);
    std::vector<std::uint8_t> scratch(dev.scratchBytes());
    const float share = dev.measuredNoiseShare(scratch.data(), scratch.size(), 1);
    EXPECT_GE(share, c.shareAtLeast);
    EXPECT_LE(share, c.shareAtMost);
  }
}

}  // namespace
