// export and movie as the tools a DIT trusts behave: outputs already there are kept unless --overwrite, a
// movie's --out may be a folder, TERM and HUP stop as Ctrl-C does, and a full disk is called one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <TestSupport/ScratchFolder.h>

#include "HeldPicture.h"
#include "RunOsprane.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace osprane_test;

class ExportSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arimake::ClipOptions options;
    options.clipName = "B002C007";
    options.geometry = *arimake::geometryPreset("small");
    options.frameCount = 3;
    options.frameRate = 24000;
    mClip = arimake::writeClip(options, mRoot / "clip");
  }

  const osptest::ScratchFolder mRoot{"osprane-export"};
  std::vector<fs::path> mClip;
};

TEST_F(ExportSafetyTest, OutputsThereAreKeptUnlessOverwrite) {
  const fs::path pictures = mRoot / "pictures";
  ASSERT_EQ(Osprane(mRoot.Path(), {"export", mClip[0].string(), "--out", pictures.string()}).status, 0);
  const auto modified = fs::last_write_time(pictures / "B002C007_0000001.png");
  const RunResult again = Osprane(mRoot.Path(), {"export", mClip[0].string(), "--out", pictures.string()});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "osprane: " + (pictures / "B002C007_0000000.png").string() +
                           " exists (and 2 more of the pictures); --overwrite replaces them\n");
  EXPECT_EQ(fs::last_write_time(pictures / "B002C007_0000001.png"), modified);
  EXPECT_EQ(Osprane(mRoot.Path(), {"export", mClip[0].string(), "--out", pictures.string(), "--overwrite"}).status, 0);

  // A movie into a folder named with a trailing separator, made when missing: the clip's name in it.
  const std::string folder = (mRoot / "mov").string() + "/";
  const RunResult movie = Osprane(mRoot.Path(), {"export", mClip[0].string(), "--format", "prores", "--out", folder});
  ASSERT_EQ(movie.status, 0) << movie.err;
  EXPECT_EQ(NamesIn(mRoot / "mov"), std::vector<std::string>{"B002C007.mov"});
  for (const std::string& out : {folder, folder + "B002C007.mov", mRoot.Path().string() + "/mov"}) {
    const RunResult refused = Osprane(mRoot.Path(), {"export", mClip[0].string(), "--format", "prores", "--out", out});
    EXPECT_EQ(refused.status, 1) << out;
    EXPECT_EQ(refused.err,
              "osprane: the movie " + (mRoot / "mov" / "B002C007.mov").string() + " exists; --overwrite replaces it\n");
  }
  EXPECT_EQ(
      Osprane(mRoot.Path(), {"export", mClip[0].string(), "--format", "prores", "--out", folder, "--overwrite"}).status,
      0);
  EXPECT_EQ(NamesIn(mRoot / "mov"), std::vector<std::string>{"B002C007.mov"});
}

// A truncated frame stops a movie and the pictures with its own file named, and what is wrong with it.
TEST_F(ExportSafetyTest, ATruncatedFrameIsNamedByItsFile) {
  fs::resize_file(mClip[1], 3000);
  const std::string said = "frame 1 of " + mClip[1].string() +
                           " cannot be imported (result 5): B002C007_0000001.ari is damaged: 3000 bytes, its header "
                           "says 35200";
  const RunResult movie = Osprane(mRoot.Path(), {"export", mClip[0].string(), "--format", "prores", "--out",
                                                 (mRoot / "mov").string() + "/"});
  EXPECT_EQ(movie.status, 1);
  EXPECT_EQ(movie.err, "osprane: " + said + "\n");
  EXPECT_TRUE(fs::is_empty(mRoot / "mov")) << "no movie, no partial one";
  const RunResult pictures = Osprane(mRoot.Path(), {"export", mClip[0].string(), "--out", (mRoot / "png").string()});
  EXPECT_EQ(pictures.status, 1);
  EXPECT_EQ(pictures.err.find("osprane: " + said), 0u) << pictures.err;
}

// A picture written onto a full disk (its temporary name leads to /dev/full) says so, for each writer, and
// leaves nothing under the picture's names.
TEST_F(ExportSafetyTest, AFullDiskIsSaidByEveryPictureWriter) {
  for (const std::string format : {"png", "tiff", "exr"}) {
    SCOPED_TRACE(format);
    const fs::path out = mRoot / ("full-" + format);
    fs::create_directories(out);
    fs::create_symlink("/dev/full", out / ("B002C007_0000000." + format + ".partial"));
    const RunResult run =
        Osprane(mRoot.Path(), {"export", mClip[0].string(), "--format", format, "--out", out.string(), "--jobs", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find((out / ("B002C007_0000000." + format + ".partial")).string()), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.find("the disk is full") != std::string::npos ||
                run.err.find("No space left on device") != std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << "no picture and no temporary file";
  }
}

// TERM and HUP in the middle of an export, as a job runner's timeout or a closed terminal sends them: the
// picture under way is finished, the count said, nothing partial left, and the status 128 + the signal.
// The export is held inside frame 1, whose temporary name is a pipe, until the signal has been sent.
TEST_F(ExportSafetyTest, TermAndHupStopAnExportAsCtrlCDoes) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path out = mRoot / ("stopped-" + std::to_string(signal));
    HeldPicture held(out / "B002C007_0000001.png.partial");
    const std::string folder = out.string();
    const fs::path err = mRoot / "stopped.err";
    const pid_t child = StartOsprane({"export", mClip[0].string(), "--out", folder, "--jobs", "1"}, err);
    ASSERT_GT(child, 0);
    // Frame 1 is being written, and cannot be finished until the pipe is read, after the signal. An export
    // that dies of the signal closes the pipe as it goes: the reading ends, and the status below says so.
    ASSERT_TRUE(held.WaitUntilWritten(child)) << "ended with status " << held.EndedStatus() << ": " << ReadBytes(err);
    ::kill(child, signal);
    EXPECT_GT(held.Release(), held.Capacity()) << "the picture fitted into the pipe: the export was not held in it";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(ReadBytes(err),
              "osprane: export cancelled; 2 of 3 pictures written to " + folder + ", no partial file left\n");
    // Frame 1's picture went into the pipe; the name it took is all that is left of it.
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"B002C007_0000000.png", "B002C007_0000001.png"}));
  }
}

}  // namespace
