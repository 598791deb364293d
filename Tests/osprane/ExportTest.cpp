// osprane export to pictures: the pictures set against the in-process decode, sizes, formats, settings, threads,
// the asynchronous road, bad arguments, broken clips and Ctrl-C.
#include "OspraneFixture.h"

#include <signal.h>
#include <spawn.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace ospranetest {

TEST_F(OspraneTest, ExportWritesTheDecodedFramesTopDown) {
  const fs::path out = sRoot / "export-two";
  const RunResult run = Osprane({"export", sClip[0].string(), "--frames", "1-2", "--out", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(out.string()), std::string::npos) << "the last line says where the pictures are";
  ASSERT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000001.png", "B002C007_0000002.png"}));

  // Frames 1 and 2 differ (the moving square), so a wrong time-to-frame mapping shows; a flipped or
  // channel-swapped picture shows against the in-process decode.
  for (std::uint32_t frame : {1u, 2u}) {
    const Picture written = ReadPngRaw(out / ("B002C007_000000" + std::to_string(frame) + ".png"));
    const Picture decoded = DecodeInProcess(frame);
    ASSERT_EQ(written.width, 184u);
    ASSERT_EQ(written.height, 100u);
    ASSERT_EQ(decoded.width, written.width);
    ASSERT_EQ(decoded.height, written.height);
    const std::uint16_t* centre = written.At(92, 50);
    const std::uint16_t* expected = decoded.At(92, 50);
    EXPECT_EQ(std::vector<std::uint16_t>(centre, centre + 3), std::vector<std::uint16_t>(expected, expected + 3));
    EXPECT_TRUE(written.rgb == decoded.rgb) << "frame " << frame << " differs from the in-process decode";
  }
  const Picture one = ReadPngRaw(out / "B002C007_0000001.png");
  const Picture two = ReadPngRaw(out / "B002C007_0000002.png");
  EXPECT_FALSE(one.rgb == two.rgb);

  // The scene the right way round: the chart's white patch where the scene has it, brighter than its black
  // patch; the grey ramp rising from left to right.
  const int left = static_cast<int>(sOptions.geometry.width - sOptions.geometry.activeWidth) / 2;
  const int top = static_cast<int>(sOptions.geometry.height - sOptions.geometry.activeHeight) / 2;
  const auto green = [&](const arimake::PixelRect& r, int x) {
    return one.At(static_cast<std::uint32_t>(x - left), static_cast<std::uint32_t>(r.centerY() - top))[1];
  };
  const auto patches = arimake::chartPatches(sOptions.geometry);
  EXPECT_GT(green(patches[18].rect, patches[18].rect.centerX()),
            green(patches[23].rect, patches[23].rect.centerX()) + 8000);
  const arimake::PixelRect ramp = arimake::rampRect(sOptions.geometry);
  EXPECT_LT(green(ramp, ramp.x0 + 1), green(ramp, ramp.x1 - 2));
}

// TIFF pictures hold the same samples as the PNG ones, compressed losslessly with LZW and the horizontal
// predictor.
TEST_F(OspraneTest, TiffPicturesAreLzwWithThePredictor) {
  const fs::path png = sRoot / "tiff-png";
  const fs::path tiff = sRoot / "tiff-tiff";
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "1", "--out", png.string()}).status, 0);
  const RunResult run =
      Osprane({"export", sClip[0].string(), "--frames", "1", "--format", "tiff", "--out", tiff.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(FilesIn(tiff), (std::vector<fs::path>{"B002C007_0000001.tiff"}));
  const TiffPicture read = ReadTiff(tiff / "B002C007_0000001.tiff");
  EXPECT_EQ(read.compression, COMPRESSION_LZW);
  EXPECT_EQ(read.predictor, PREDICTOR_HORIZONTAL);
  const Picture expected = ReadPngRaw(png / "B002C007_0000001.png");
  ASSERT_EQ(read.picture.width, expected.width);
  ASSERT_EQ(read.picture.height, expected.height);
  EXPECT_TRUE(read.picture.rgb == expected.rgb);
}

TEST_F(OspraneTest, HalfSizeAndHigherExposureIndex) {
  const fs::path plain = sRoot / "plain", bright = sRoot / "bright";
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "0", "--size", "half", "--out", plain.string()}).status,
            0);
  const RunResult run = Osprane({"export", sClip[0].string(), "--frames", "0", "--size", "half", "--out",
                                 bright.string(), "--set", "exposureIndex=2560"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture a = ReadPngRaw(plain / "B002C007_0000000.png");
  const Picture b = ReadPngRaw(bright / "B002C007_0000000.png");
  ASSERT_EQ(a.width, 92u);
  ASSERT_EQ(a.height, 50u);
  // Twice the recorded exposure index: one stop brighter, well above any rounding.
  EXPECT_GT(b.Mean(), a.Mean() * 1.05) << a.Mean() << " vs " << b.Mean();
}

TEST_F(OspraneTest, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--set", "whiteBalance=5600"},
      {"--set", "tag=7"},
      {"--set", "exposureIndex=abc"},
      {"--set", "exposureIndex=3000000000"},
      {"--set", "colorEncoding=-1"},
      {"--set", "colorEncoding=rec2020"},
      {"--set", "greenMagentaTint=nan"},
      {"--set", "correlatedColorTemperature="},
      {"--set", "illumination"},
      {"--frames", "2-1"},
      {"--frames", "0-3"},
      {"--size", "quarter"},
      {"--format", "bmp"},
      {"--in-flight", "4"},
      {"--in-flight", "0"},
      {"--format", "prores", "--format", "png"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> arguments = {"export", sClip[0].string(), "--out", (sRoot / "never").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult run = Osprane(arguments);
    EXPECT_EQ(run.status, 2) << extra[0] << " " << extra[1];
    EXPECT_TRUE(run.err.starts_with("osprane: ")) << run.err;
    EXPECT_FALSE(fs::exists(sRoot / "never" / "B002C007_0000000.png")) << extra[1];
    EXPECT_FALSE(fs::exists(sRoot / "never")) << extra[1] << ": neither pictures nor a movie";
  }
}

TEST_F(OspraneTest, TruncatedFrameStopsTheExportAndKeepsEarlierPictures) {
  const fs::path clip = sRoot / "truncated";
  const auto files = arimake::writeClip(sOptions, clip);
  fs::resize_file(files[1], fs::file_size(files[1]) / 2);
  const fs::path out = sRoot / "truncated-out";
  const RunResult run = Osprane({"export", files[0].string(), "--out", out.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("frame 1 "), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000000.png"}));
}

// The asynchronous road writes the same files as the synchronous one, at either size, and fails on the
// same frame with the same kind of message.
TEST_F(OspraneTest, AsyncExportWritesTheSamePictures) {
  for (const char* size : {"full", "half"}) {
    const fs::path sync = sRoot / (std::string("sync-") + size), async = sRoot / (std::string("async-") + size);
    ASSERT_EQ(Osprane({"export", sClip[0].string(), "--size", size, "--out", sync.string()}).status, 0);
    const RunResult run =
        Osprane({"export", sClip[0].string(), "--size", size, "--async", "--in-flight", "3", "--out", async.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(FilesIn(async), FilesIn(sync));
    for (const fs::path& name : FilesIn(sync)) {
      EXPECT_EQ(ReadText(async / name), ReadText(sync / name)) << size << " " << name;
    }
  }
  const fs::path clip = sRoot / "truncated-async";
  const auto files = arimake::writeClip(sOptions, clip);
  fs::resize_file(files[1], fs::file_size(files[1]) / 2);
  const fs::path out = sRoot / "truncated-async-out";
  const RunResult run = Osprane({"export", files[0].string(), "--async", "--out", out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("frame 1 "), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000000.png"}));
}

// Pictures made on several threads are the very files one thread writes, named in order; a frame that
// cannot be imported keeps every picture before it and leaves nothing of those after it.
TEST_F(OspraneTest, ExportOnSeveralThreadsWritesTheSameFilesAsOneThread) {
  arimake::ClipOptions options = sOptions;
  options.frameCount = 9;
  const auto files = arimake::writeClip(options, sRoot / "long");
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* format : {"png", "tiff"}) {
    const fs::path one = sRoot / (std::string("one-") + format), many = sRoot / (std::string("many-") + format);
    ASSERT_EQ(Osprane({"export", files[0].string(), "--format", format, "--jobs", "1", "--out", one.string()}).status,
              0);
    const RunResult run =
        Osprane({"export", files[0].string(), "--format", format, "--jobs", "4", "--out", many.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto names = FilesIn(one);
    ASSERT_EQ(names.size(), 9u);
    ASSERT_EQ(FilesIn(many), names);
    for (const auto& name : names) EXPECT_TRUE(bytes(one / name) == bytes(many / name)) << name;
  }

  fs::resize_file(files[5], fs::file_size(files[5]) / 2);
  for (const char* jobs : {"1", "4", "16"}) {
    const fs::path out = sRoot / (std::string("broken-") + jobs);
    const RunResult run = Osprane({"export", files[0].string(), "--jobs", jobs, "--out", out.string()});
    EXPECT_EQ(run.status, 1) << jobs;
    EXPECT_NE(run.err.find("frame 5 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("5 pictures written"), std::string::npos) << run.err;
    std::vector<fs::path> expected;
    for (int frame = 0; frame < 5; ++frame) expected.push_back("B002C007_000000" + std::to_string(frame) + ".png");
    EXPECT_EQ(FilesIn(out), expected) << "--jobs " << jobs;
  }
  for (const char* jobs : {"0", "-2", "many", ""}) {
    EXPECT_EQ(Osprane({"export", files[0].string(), "--jobs", jobs, "--out", (sRoot / "never").string()}).status, 2)
        << jobs;
  }
}

// Ctrl-C while pictures are made on several threads: the export stops, says so, and leaves the pictures
// named so far, in frame order from the first, and no temporary file.
TEST_F(OspraneTest, InterruptedExportOnSeveralThreadsLeavesNoPartialPicture) {
  arimake::ClipOptions options = sOptions;
  options.geometry = *arimake::geometryPreset("2880x1620");
  options.frameCount = 10;
  const auto files = arimake::writeClip(options, sRoot / "interrupted-jobs-clip");
  const fs::path out = sRoot / "interrupted-jobs-out";
  const fs::path err = sRoot / "interrupted-jobs.err";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen(err.c_str(), "w", stderr);
    const std::string program = (HostKit::ProgramFolder() / "osprane").string();
    execl(program.c_str(), program.c_str(), "export", files[0].c_str(), "--format", "tiff", "--jobs", "2", "--out",
          out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const fs::path firstPicture = out / "B002C007_0000000.tiff";
  for (int i = 0; i < 60000 && !fs::exists(firstPicture); ++i) usleep(1000);
  ASSERT_TRUE(fs::exists(firstPicture));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130) << ReadText(err);
  EXPECT_NE(ReadText(err).find("export cancelled"), std::string::npos) << ReadText(err);
  const auto names = FilesIn(out);
  ASSERT_LT(names.size(), 10u);
  for (std::size_t frame = 0; frame < names.size(); ++frame) {
    char expected[48];
    std::snprintf(expected, sizeof(expected), "B002C007_%07zu.tiff", frame);
    EXPECT_EQ(names[frame], fs::path(expected)) << "pictures from the first, in order, nothing partial";
  }
}

// Ctrl-C during an export: the picture in progress is finished, no partial file is left, the count of
// pictures is said, and the status is 130.
TEST_F(OspraneTest, AnInterruptedExportStopsCleanlyAndSaysHowFarItGot) {
  arimake::ClipOptions options = sOptions;
  options.geometry = {1920, 1080, 1920, 1080};
  options.frameCount = 10;
  const auto files = arimake::writeClip(options, sRoot / "interrupted");
  const fs::path out = sRoot / "interrupted-out";
  const fs::path err = sRoot / "interrupted-err.txt";
  HeldPicture held(out / "B002C007_0000001.png.partial");
  const pid_t child = osprane_test::StartOsprane({"export", files[0].string(), "--out", out.string()}, err);
  ASSERT_GT(child, 0);
  // Interrupted while the second picture is written, which waits until the interrupt was sent: the export
  // cannot be over before it.
  ASSERT_TRUE(held.WaitUntilWritten(child)) << "ended with status " << held.EndedStatus() << ": " << ReadText(err);
  ::kill(child, SIGINT);
  held.Release();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto pictures = FilesIn(out);
  for (const auto& name : pictures) EXPECT_EQ(name.extension(), ".png") << name;
  EXPECT_LT(pictures.size(), 10u);
  const std::string said = ReadText(err);
  EXPECT_EQ(Lines(said).size(), 1u) << said;
  EXPECT_NE(said.find("export cancelled; " + std::to_string(pictures.size()) + " of 10 pictures written"),
            std::string::npos)
      << said;
}

// A clip whose numbering skips (a missing frame file, and a folder named like one): every picture carries
// the name of the frame file it came from, and info says where the numbers skip.
TEST_F(OspraneTest, PicturesAreNamedAfterTheirFrameFilesWhenTheNumberingHasGaps) {
  arimake::ClipOptions options = sOptions;
  options.frameCount = 5;
  const auto whole = arimake::writeClip(options, sRoot / "whole");
  const auto gaps = arimake::writeClip(options, sRoot / "gaps");
  fs::remove(gaps[2]);
  fs::remove(gaps[3]);
  fs::create_directory(gaps[3]);

  const RunResult info = Osprane({"info", gaps[0].string()});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto lines = Lines(info.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "numbering       gaps: 2 frame numbers have no frame file (2 after B002C007_0000001.ari)"),
            lines.end())
      << info.out;
  const RunResult intact = Osprane({"info", whole[0].string()});
  EXPECT_NE(intact.out.find("numbering       continuous\n"), std::string::npos) << intact.out;

  ASSERT_EQ(Osprane({"export", gaps[0].string(), "--out", (sRoot / "gaps-out").string()}).status, 0);
  ASSERT_EQ(Osprane({"export", whole[0].string(), "--out", (sRoot / "whole-out").string()}).status, 0);
  EXPECT_EQ(FilesIn(sRoot / "gaps-out"),
            (std::vector<fs::path>{"B002C007_0000000.png", "B002C007_0000001.png", "B002C007_0000004.png"}));
  for (const char* name : {"B002C007_0000000.png", "B002C007_0000001.png", "B002C007_0000004.png"}) {
    EXPECT_EQ(ReadText(sRoot / "gaps-out" / name), ReadText(sRoot / "whole-out" / name)) << name;
  }
}

}  // namespace ospranetest
