// The demosaic on pieces of real photographs (from the Debian package libjxl-testdata), recorded through the
// camera model at test time: fine diagonal texture and saturated colour edges, where a demosaic that reads its
// directions from too little of the picture breaks detail into zipper and loses sharpness. Each piece has a
// floor for the display-encoded CPSNR at its edges and a ceiling for its zipper share, on both kernel paths.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CpuFeatures.h"
#include "PhotoScore.h"

namespace {

const std::filesystem::path kPhotographs = "/usr/share/libjxl-testdata";

struct Piece {
  const char* photograph;
  int x, y;
  double edgesAtLeast;  // dB
  double zipperAtMost;  // % of pixels
};

TEST(PhotoDemosaic, PiecesOfPhotographsKeepTheirEdgesWithoutZipper) {
  const Piece pieces[] = {
      // Blossom on a twig against a soft background; a fine mossy texture against the sky; a flower.
      {"external/wesaturate/500px/u76c0g_bliznaca_srgb8.png", 192, 64, 33.6, 1.45},
      {"external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png", 0, 0, 31.0, 3.0},
      {"jxl/flower/flower.png", 1000, 600, 43.1, 0.025},
  };
  constexpr int kSide = 256, kBorder = 8;
  for (const Piece& piece : pieces) {
    SCOPED_TRACE(piece.photograph);
    const std::optional<photoscore::Picture> photograph = photoscore::loadPhotograph(kPhotographs / piece.photograph);
    ASSERT_TRUE(photograph) << "libjxl-testdata is missing (scripts/setup-debian.sh installs it)";
    const photoscore::Picture scene = photoscore::crop(*photograph, piece.x, piece.y, kSide, kSide);
    const photoscore::Recording recording = photoscore::record(scene, 800, std::nullopt);
    const photoscore::Classes classes = photoscore::classify(scene, kBorder);
    for (bool avx2 : {true, false}) {
      SCOPED_TRACE(avx2 ? "AVX2 where the CPU has it" : "portable");
      ArriRaw::detail::allowAvx2(avx2);
      std::optional<photoscore::Picture> developed = photoscore::developWithSdk(recording.file);
      ArriRaw::detail::allowAvx2(true);
      ASSERT_TRUE(developed);
      (void)photoscore::fitGains(*developed, scene, kBorder);
      const photoscore::Figures f = photoscore::measure(*developed, scene, classes, kBorder);
      EXPECT_GE(f.edges, piece.edgesAtLeast);
      EXPECT_LE(f.zipper, piece.zipperAtMost);
    }
  }
}

}  // namespace
