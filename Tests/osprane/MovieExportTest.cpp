// osprane export to movies: what FFmpeg's own tools read back from them.
#include "OspraneFixture.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

namespace ospranetest {

// Movies: what FFmpeg's own tools read back from them.
class OspraneMovieTest : public OspraneTest {
 protected:
  static void SetUpTestSuite() {
    OspraneTest::SetUpTestSuite();
    // DNxHR takes nothing below 256 x 120.
    sMovieOptions = sOptions;
    sMovieOptions.clipName = "M005C002";
    sMovieOptions.geometry = arimake::Geometry{336, 196, 320, 180};
    sMovieOptions.frameCount = 3;
    sMovieOptions.frameRate = 25000;
    sMovieOptions.startTimecode = 0x01000000;
    sMovieClip = arimake::writeClip(sMovieOptions, sRoot / "movie-clip");
    // Full size: on small pictures the chart's hard colour edges, which no 4:2:2 movie can hold, would
    // outweigh everything else in a PSNR.
    sLargeOptions = sMovieOptions;
    sLargeOptions.clipName = "L006C003";
    sLargeOptions.geometry = *arimake::geometryPreset("2880x1620");
    sLargeOptions.frameCount = 3;
    sLargeClip = arimake::writeClip(sLargeOptions, sRoot / "large-clip");
  }

  // ffprobe's key=value lines for the first video stream and the container's tags.
  static std::map<std::string, std::string> Probe(const fs::path& movie) {
    const fs::path out = sRoot / "probe.txt";
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt,color_range,color_space,"
        "color_primaries,color_transfer:stream_tags=timecode:format_tags -of default=nw=1 " +
        Quoted(movie.string()) + " >" + Quoted(out.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(out);
    std::map<std::string, std::string> fields;
    for (const auto& line : Lines(ReadText(out))) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
  }

  // Frame `index` decoded back by ffmpeg into 16-bit RGB (its Y'CbCr matrix and range from the movie's tags).
  static Picture DecodeMovieFrame(const fs::path& movie, int index, std::uint32_t width, std::uint32_t height) {
    const fs::path raw = sRoot / "frame.rgb48";
    const std::string command = "ffmpeg -v error -y -i " + Quoted(movie.string()) + " -vf 'select=eq(n\\," +
                                std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb48le " +
                                Quoted(raw.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture picture{width, height, std::vector<std::uint16_t>(std::size_t{width} * height * 3)};
    std::ifstream in(raw, std::ios::binary);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size() * 2));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), picture.rgb.size() * 2) << "a whole frame";
    return picture;
  }

  static double Psnr(const Picture& a, const Picture& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) squared += std::pow(double(a.rgb[i]) - double(b.rgb[i]), 2);
    const double mean = squared / static_cast<double>(a.rgb.size());
    return mean == 0 ? 1000 : 10 * std::log10(65535.0 * 65535.0 / mean);
  }

  static inline arimake::ClipOptions sMovieOptions, sLargeOptions;
  static inline std::vector<fs::path> sMovieClip, sLargeClip;
};

TEST_F(OspraneMovieTest, ProResAndDnxhrCarryTheClipsFramesRateSizeAndTimecode) {
  struct Case {
    std::string format, profile, codec, probedProfile, pixelFormat;
  };
  for (const Case& c :
       {Case{"prores", "hq", "prores", "HQ", "yuv422p10le"}, Case{"dnxhr", "hq", "dnxhd", "DNXHR HQ", "yuv422p"}}) {
    SCOPED_TRACE(c.format);
    const fs::path movie = sRoot / (c.format + ".mov");
    const RunResult run = Osprane({"export", sMovieClip[0].string(), "--format", c.format, "--profile", c.profile,
                                   "--set", "colorEncoding=rec709", "--out", movie.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto probe = Probe(movie);
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["profile"], c.probedProfile);
    EXPECT_EQ(probe["pix_fmt"], c.pixelFormat);
    EXPECT_EQ(probe["width"], "320");
    EXPECT_EQ(probe["height"], "180");
    EXPECT_EQ(probe["r_frame_rate"], "25/1");
    EXPECT_EQ(probe["nb_read_frames"], "3");
    EXPECT_EQ(probe["TAG:timecode"], "01:00:00:00");
    EXPECT_EQ(probe["color_range"], "tv");
    EXPECT_EQ(probe["color_space"], "bt709");
    EXPECT_EQ(probe["color_primaries"], "bt709");
    EXPECT_EQ(probe["color_transfer"], "bt709");
    EXPECT_EQ(probe["TAG:colour_encoding"], "Rec 709");
    EXPECT_FALSE(fs::exists(movie.string() + ".partial"));
  }

  // Log C: the matrix and range tagged, primaries and curve named in the metadata only.
  const fs::path logC = sRoot / "logc.mov";
  ASSERT_EQ(Osprane({"export", sMovieClip[0].string(), "--format", "prores", "--out", logC.string()}).status, 0);
  auto probe = Probe(logC);
  EXPECT_EQ(probe["profile"], "HQ") << "HQ is the default profile";
  EXPECT_EQ(probe["color_space"], "bt709");
  EXPECT_EQ(probe["color_primaries"], "unknown");
  EXPECT_EQ(probe["color_transfer"], "unknown");
  EXPECT_EQ(probe["TAG:colour_primaries"], "ARRI Wide Gamut 3");
  EXPECT_EQ(probe["TAG:transfer_characteristics"], "ARRI Log C3, exposure index 1280");
}

// A frame decoded back by ffmpeg against the 16-bit picture export of the same frame. DNxHR HQ keeps 8 bits
// and loses more on the chart's edges (FFmpeg's own conversion and encoder lose as much); its 10-bit HQX and
// ProRes HQ hold 45 dB.
TEST_F(OspraneMovieTest, DecodedFramesMatchThePictureExport) {
#if defined(__SANITIZE_THREAD__)
  // Full-size frames through an instrumented decoder and converter take minutes here; the other builds
  // run it, and the smaller movie tests run under ThreadSanitizer too.
  GTEST_SKIP() << "full-size movies are too slow under ThreadSanitizer";
#endif
  const fs::path png = sRoot / "large-png";
  ASSERT_EQ(Osprane({"export", sLargeClip[0].string(), "--frames", "1", "--out", png.string()}).status, 0);
  const Picture expected = ReadPngRaw(png / "L006C003_0000001.png");
  struct Case {
    std::string format, profile;
    double psnr;
  };
  for (const Case& c : {Case{"prores", "hq", 45.0}, Case{"dnxhr", "hqx", 45.0}, Case{"dnxhr", "hq", 37.0}}) {
    SCOPED_TRACE(c.format + " " + c.profile);
    const fs::path movie = sRoot / ("large-" + c.format + c.profile + ".mov");
    const RunResult run = Osprane(
        {"export", sLargeClip[0].string(), "--format", c.format, "--profile", c.profile, "--out", movie.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture decoded = DecodeMovieFrame(movie, 1, 2880, 1620);
    const double psnr = Psnr(decoded, expected);
    EXPECT_GE(psnr, c.psnr);
    // Its neighbour (the square has moved) is further away: the frames are in order.
    EXPECT_LT(Psnr(DecodeMovieFrame(movie, 2, 2880, 1620), expected), psnr);
    std::printf("%s %s: frame 1 at %.2f dB\n", c.format.c_str(), c.profile.c_str(), psnr);
  }
}

// A proxy size is a stage, and frames are staged two at a time ahead of the encoder: still each frame decoded
// back is nearest the picture export of the same frame (the square moves from frame to frame).
TEST_F(OspraneMovieTest, StagedFramesReachTheMovieInOrder) {
  arimake::ClipOptions options = sOptions;
  options.clipName = "S007C001";
  options.frameCount = 8;
  const auto clip = arimake::writeClip(options, sRoot / "staged-clip");
  const fs::path png = sRoot / "staged-png", movie = sRoot / "staged.mov";
  ASSERT_EQ(Osprane({"export", clip[0].string(), "--resize", "92x50", "--out", png.string()}).status, 0);
  const RunResult run =
      Osprane({"export", clip[0].string(), "--format", "prores", "--resize", "92x50", "--out", movie.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<Picture> pictures;
  for (const fs::path& file : FilesIn(png)) pictures.push_back(ReadPngRaw(png / file));
  ASSERT_EQ(pictures.size(), options.frameCount);
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    const Picture decoded = DecodeMovieFrame(movie, static_cast<int>(index), 92, 50);
    std::size_t nearest = 0;
    for (std::size_t other = 1; other < pictures.size(); ++other) {
      if (Psnr(decoded, pictures[other]) > Psnr(decoded, pictures[nearest])) nearest = other;
    }
    EXPECT_EQ(nearest, index);
  }
}

TEST_F(OspraneMovieTest, DropFrameAndNtscRatesAndHalfSize) {
  struct Case {
    std::uint32_t rate, timecode;
    bool dropFrame;
    std::string probedRate, probedTimecode;
  };
  for (const Case& c : {Case{29970, 0x01000000, true, "30000/1001", "01:00:00;00"},
                        Case{23976, 0x10203004, false, "24000/1001", "10:20:30:04"},
                        Case{25000, 0x01000000, true, "25/1", "01:00:00:00"}}) {
    SCOPED_TRACE(c.rate);
    arimake::ClipOptions options = sMovieOptions;
    options.frameCount = 2;
    options.frameRate = c.rate;
    options.startTimecode = c.timecode;
    options.dropFrame = c.dropFrame;
    const auto clip = arimake::writeClip(options, sRoot / ("rate-" + std::to_string(c.rate)));
    const fs::path movie = sRoot / ("rate-" + std::to_string(c.rate) + ".mov");
    const RunResult run = Osprane({"export", clip[0].string(), "--format", "prores", "--profile", "proxy", "--size",
                                   "half", "--out", movie.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    // A drop-frame mark at 25 fps cannot be kept: said in one line, and the timecode written as non-drop.
    EXPECT_EQ(Lines(run.err).size(), c.rate == 25000 ? 1u : 0u) << run.err;
    auto probe = Probe(movie);
    EXPECT_EQ(probe["r_frame_rate"], c.probedRate);
    EXPECT_EQ(probe["TAG:timecode"], c.probedTimecode);
    EXPECT_EQ(probe["width"], "160");
    EXPECT_EQ(probe["height"], "90");
    EXPECT_EQ(probe["nb_read_frames"], "2");
  }
}

TEST_F(OspraneMovieTest, FailuresLeaveNoMovie) {
  const fs::path folder = sRoot / "movie-failures";
  fs::create_directories(folder);
  // DNxHR refuses the small clip; a profile that does not exist; a frame file cut short.
  RunResult run = Osprane({"export", sClip[0].string(), "--format", "dnxhr", "--out", (folder / "small.mov").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("DNxHR needs frames of at least 256 x 120"), std::string::npos) << run.err;
  run = Osprane(
      {"export", sClip[0].string(), "--format", "prores", "--profile", "xq", "--out", (folder / "x.mov").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("proxy, lt, 422, hq, 4444"), std::string::npos) << run.err;

  const auto files = arimake::writeClip(sMovieOptions, folder / "truncated");
  fs::resize_file(files[2], fs::file_size(files[2]) / 2);
  run = Osprane({"export", files[0].string(), "--format", "prores", "--out", (folder / "cut.mov").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("frame 2 "), std::string::npos) << run.err;
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) left.push_back(entry.path());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// Ctrl-C in the middle of a movie: the program stops, says so, and leaves neither the movie nor its
// temporary file.
TEST_F(OspraneMovieTest, InterruptedExportLeavesNoMovie) {
  arimake::ClipOptions options = sLargeOptions;
  options.frameCount = 12;
  const auto clip = arimake::writeClip(options, sRoot / "long-clip");
  const fs::path movie = sRoot / "interrupted.mov";
  const fs::path partial = movie.string() + ".partial";
  const fs::path err = sRoot / "interrupted.err";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen(err.c_str(), "w", stderr);
    const std::string program = (HostKit::ProgramFolder() / "osprane").string();
    execl(program.c_str(), program.c_str(), "export", clip[0].c_str(), "--format", "prores", "--out", movie.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the movie is being written, then interrupt it.
  for (int i = 0; i < 20000 && !fs::exists(partial); ++i) usleep(1000);
  ASSERT_TRUE(fs::exists(partial));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(ReadText(err).find("interrupted"), std::string::npos) << ReadText(err);
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace ospranetest
