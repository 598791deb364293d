// osprane as a person runs it: info and export on small clips, bad input, and the exported pictures set
// against the frames that the plug-in decodes for a host driving it in-process.
#include <gtest/gtest.h>

#include <png.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <tiffio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <ArriClipWriter.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <nlohmann/json.hpp>
#include <HostKit/Plugin.h>
#include <HostKit/SuiteRegistry.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/Suites.h>
#include <ImporterAPI/VPixSuites.h>

namespace {

namespace fs = std::filesystem;

// Samples are interleaved, three per pixel, with no padding between rows, so row y starts at y *
// width * 3. Both fields and the vector have to be filled together, since At trusts width and does
// not check its arguments.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> rgb;  // top-down
  // Widening y to size_t before the multiplication keeps the index out of 32-bit arithmetic.
  // At(92, 50) in a picture 184 wide points at sample (50 * 184 + 92) * 3 = 27876, with green and
  // blue in the two after it. The pointer holds until rgb is resized.
  const std::uint16_t* At(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
  // Averages over the three channels together, so it serves as a rough brightness for comparing
  // two exports of the same frame. An empty picture gives 0 instead of a division by zero.
  double Mean() const {
    double sum = 0;
    for (auto v : rgb) sum += v;
    return rgb.empty() ? 0 : sum / rgb.size();
  }
};

// A 16-bit RGB TIFF's samples, with how they were compressed.
struct TiffPicture {
  Picture picture;
  // Both values are the numeric codes of the TIFF tags, comparable with libtiff's COMPRESSION_ and
  // PREDICTOR_ constants.
  std::uint16_t compression = 0;
  std::uint16_t predictor = 0;
};

// Problems are recorded as non-fatal test failures and the function still returns, with an empty
// picture if the file cannot be opened, or with zeros from the unreadable row on.
TiffPicture ReadTiff(const fs::path& path) {
  TiffPicture result;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return result;
  }
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 0, bits = 0;
  // Width and length have no default in TIFF, so a file without them leaves the zeros set above.
  // The Defaulted calls below fill in the standard's default when a tag is absent, which makes the
  // checks report a real value.
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &result.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &result.predictor);
  // The buffer below is laid out for exactly this format, three 16-bit samples per pixel.
  EXPECT_EQ(samples, 3);
  EXPECT_EQ(bits, 16);
  Picture& picture = result.picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    // libtiff undoes the compression and the predictor here and returns samples in the machine's
    // byte order. Rows are asked for in ascending order, because compressed strips are decoded
    // sequentially. Any answer but 1 is an error and ends the reading.
    if (TIFFReadScanline(tiff, &picture.rgb[std::size_t{y} * width * 3], y, 0) != 1) {
      ADD_FAILURE() << "row " << y << " of " << path << " cannot be read";
      break;
    }
  }
  TIFFClose(tiff);
  return result;
}

// Reads the PNG samples exactly as stored, without the simplified API's colour handling.
Picture ReadPngRaw(const fs::path& path) {
  Picture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return picture;
  }
  // The null handlers select libpng's default error handling, which prints a message and jumps
  // back to the setjmp below instead of returning to the failing call.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp answers 0 on the direct call. An error in a libpng call inside this block comes back
  // here with a nonzero value and takes the else branch, so the clean-up at the end runs on both
  // roads.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    EXPECT_EQ(png_get_bit_depth(png, info), 16);
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    // Six bytes per pixel for 16-bit RGB: a picture 184 wide has rows of 1104 bytes.
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (std::size_t i = 0; i < std::size_t{picture.width} * 3; ++i) {
        // PNG stores 16-bit samples with the high byte first, whatever the machine, so they are
        // put together by hand: bytes 0x12 and 0x34 become 0x1234.
        picture.rgb[std::size_t{y} * picture.width * 3 + i] = static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
      }
    }
  } else {
    ADD_FAILURE() << "libpng failed on " << path;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return picture;
}

struct RunResult {
  // Exit status of the program; it stays -1 when the program did not exit by itself, for example
  // when a signal ended it.
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string. On POSIX systems text mode changes no
// bytes, which lets the tests compare pictures and frame files through this function as well as
// messages.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  // A final newline adds no empty line: "a\nb\n" gives two lines and an empty text gives none. The
  // checks for a one-line message depend on this count.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds an export inside one picture, so that Ctrl-C lands while it runs however fast or slow the machine:
// the picture's temporary file is a pipe, and its writer waits until the pipe is read. Made before the
// export starts.
class HeldPicture {
 public:
  // The pipe has to exist under the picture's temporary name before the export opens that name,
  // hence the folder is made here too and not left to the program.
  explicit HeldPicture(const fs::path& partial) : mPath(partial) {
    fs::create_directories(partial.parent_path());
    EXPECT_EQ(::mkfifo(partial.c_str(), 0644), 0);
    // Opening a pipe for reading normally waits for a writer. O_NONBLOCK returns at once, and with
    // a reader in place the export's own open for writing does not wait either; it blocks later,
    // once the pipe is full.
    mReader = ::open(partial.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(mReader, 0);
  }
  ~HeldPicture() {
    // With the last read end closed, a writer still waiting on the pipe gets an error or SIGPIPE
    // instead of hanging, which matters when a test gives up before Release. The pipe's name stays
    // on disk.
    if (mReader >= 0) ::close(mReader);
  }

  // True once the export writes the picture (it then waits for the pipe to be read); false when `child`
  // ended first.
  bool WaitUntilWritten(pid_t child) {
    // Alternates between waiting up to 100 ms for data and asking whether the child has ended, so
    // an export that fails before this picture cannot make the test wait for ever.
    pollfd reader{mReader, POLLIN, 0};
    for (;;) {
      // Data has to be there; a hang-up event without data does not count as a written picture.
      // Nothing is read yet, which keeps the writer held.
      if (::poll(&reader, 1, 100) > 0 && (reader.revents & POLLIN) != 0) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        // This waitpid has already reaped the child, so a later one could not fetch the status
        // again. It is kept for the failure message.
        mEndedStatus = status;
        return false;
      }
    }
  }

  // Lets the picture be finished: reads the pipe until its writer closes it.
  void Release() {
    // Back to blocking reads: with O_NONBLOCK still set, a moment in which the pipe is empty but
    // its writer is still busy would look like the end and stop the loop too soon.
    const int flags = ::fcntl(mReader, F_GETFL);
    (void)::fcntl(mReader, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[65536];
    // The bytes are thrown away. read answers 0 once the writer has closed the pipe, and a
    // negative value on an error; both end the loop.
    while (::read(mReader, buffer, sizeof buffer) > 0) {
    }
  }

  // The raw status from waitpid, not an exit code. It is meaningful after WaitUntilWritten has
  // returned false.
  int EndedStatus() const { return mEndedStatus; }

 private:
  fs::path mPath;
  int mReader = -1;
  int mEndedStatus = 0;
};

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One temporary folder and one three-frame clip are made per suite and shared by its tests. Tests
// that cut, remove or replace frame files write a clip of their own, because a change to sClip
// would reach the tests that run after it. Output folders have different names for the same
// reason.
class OspraneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time apart; a folder left over from
    // an earlier process with the same id is removed first.
    sRoot = fs::temp_directory_path() / ("osprane-test-" + std::to_string(getpid()));
    fs::remove_all(sRoot);
    sOptions.clipName = "B002C007";
    sOptions.geometry = *arimake::geometryPreset("small");
    // Three frames, numbered from 0, so 2 is the last valid index. Other tests rely on this, such
    // as the one that expects "--frames 0-3" to be refused.
    sOptions.frameCount = 3;
    // Frames per second times 1000: 24000 is 24 fps.
    sOptions.frameRate = 24000;
    // Binary-coded decimal, two hex digits per field: 0x10203004 is 10:20:30:04, which the info
    // tests expect to read back.
    sOptions.startTimecode = 0x10203004;
    sOptions.exposureIndex = 1280;
    sOptions.whiteBalanceKelvin = 4300;
    // Returns the frame files in frame order; the tests use the position in this vector as the
    // frame index.
    sClip = arimake::writeClip(sOptions, sRoot / "clip");
  }
  static void TearDownTestSuite() { fs::remove_all(sRoot); }

  // Runs the built program (the test runs in the build's bin folder) with stdout and stderr captured.
  // `shell`, when given, runs before the program in the same shell (limits, signal dispositions).
  static RunResult Osprane(const std::vector<std::string>& arguments, const std::string& shell = {}) {
    // exec replaces the shell with the program, so the status that comes back is the program's
    // own, including death by a signal. `shell` is put directly in front of it and therefore has
    // to end with a separator, as in "ulimit -f 1; ".
    std::string command = shell + "exec " + Quoted((HostKit::ProgramFolder() / "osprane").string());
    for (const auto& argument : arguments) command += " " + Quoted(argument);
    const fs::path out = sRoot / "stdout.txt", err = sRoot / "stderr.txt";
    // Standard input comes from /dev/null, so a program that tried to read it would see the end of
    // input instead of waiting.
    command += " >" + Quoted(out.string()) + " 2>" + Quoted(err.string()) + " </dev/null";
    RunResult result;
    const int raw = std::system(command.c_str());
    // system returns a wait status, not an exit code. A program ended by a signal, or a shell that
    // could not be started, gives -1, which matches none of the statuses the tests expect.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
  }

  // Names without their folder, sorted because a directory is listed in no particular order.
  // Folders and leftover temporary files are listed too, which is how a comparison with the
  // expected names also proves that nothing else was left. A missing folder throws, and that fails
  // the test.
  static std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
  }

  // Frame `index` of the clip decoded in-process through the plug-in with its default settings, converted
  // from the host's bottom-up 15-bit B, g, r, x buffer to top-down 16-bit RGB.
  static Picture DecodeInProcess(std::uint32_t index) {
    Picture picture;
    auto plugins = HostKit::LoadImporters(HostKit::DefaultPluginFolder());
    if (plugins.empty()) {
      ADD_FAILURE() << "no plug-in";
      return picture;
    }
    const auto& plugin = *plugins.front();
    // open.path points into this string, so it has to outlive the calls that use the open record.
    const std::u16string path = BXT::MakeString(fs::absolute(sClip.front()).string());
    ImporterAPI::OpenFileRec open{};
    open.path = path.c_str();
    open.cacheId = 77;
    std::uint64_t fileReference = 0;
    EXPECT_EQ(plugin.OpenFile(fileReference, open), ImporterAPI::kResultNoError);
    auto info = std::make_unique<ImporterAPI::ClipInfoRec>();
    // OpenFile fills in the instance, and the later calls name the clip by it. The order open,
    // info, import, close is therefore fixed.
    info->instance = open.instance;
    EXPECT_EQ(plugin.GetClipInfo(*info), ImporterAPI::kResultNoError);
    // Asks for the clip's full size, so the result compares with exports made without "--size
    // half".
    ImporterAPI::FrameFormatRec format{static_cast<std::int32_t>(info->width), static_cast<std::int32_t>(info->height),
                                       ImporterAPI::kDecoderPixelFormat};
    ImporterAPI::VPixHandle handle = nullptr;
    ImporterAPI::ImportImageRec request{};
    request.instance = open.instance;
    // The request is made by time, not by frame number. The parentheses give the ticks of one
    // frame first: at 24000 that is kTicksPerSecond / 24, so index 2 asks for the moment 2/24 s
    // into the clip.
    request.time = index * (ImporterAPI::kTicksPerSecond * 1000 / sOptions.frameRate);
    request.format = &format;
    request.outFrame = &handle;
    request.settings = info->settings;
    EXPECT_EQ(plugin.ImportImage(request), ImporterAPI::kResultNoError);
    // Stays null if the suite cannot be had; the check below then skips the pixels and the caller
    // receives an empty picture, whose size fails its assertions.
    const void* suite = nullptr;
    HostKit::SuiteService()->AcquireSuite(ImporterAPI::kVPixSuite.name, ImporterAPI::kVPixSuite.version, &suite);
    const auto* vpix = static_cast<const ImporterAPI::VPixSuite1*>(suite);
    if (handle != nullptr && vpix != nullptr) {
      char* base = nullptr;
      EXPECT_EQ(vpix->GetPixelAddress(handle, ImporterAPI::kVPixAccessReadWrite, &base), 0);
      picture.width = static_cast<std::uint32_t>((*handle)->right - (*handle)->left);
      picture.height = static_cast<std::uint32_t>((*handle)->bottom - (*handle)->top);
      const std::int32_t rowBytes = (*handle)->rowBytes;
      for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Row 0 of the result is the last one in the buffer: with 100 rows, y = 0 reads row 99 and
        // y = 99 reads row 0. rowBytes is the distance between rows and may be larger than 8 *
        // width, so it is used instead of a computed size.
        const char* row = base + std::int64_t{rowBytes} * (picture.height - 1 - y);
        for (std::uint32_t x = 0; x < picture.width; ++x) {
          std::uint16_t bgrx[4];
          // Copying the eight bytes of a pixel avoids reading 16-bit values through a char pointer
          // of unknown alignment.
          std::memcpy(bgrx, row + 8 * x, 8);
          // The buffer holds B, G, R, x, so taking 2, 1, 0 appends R, G, B and leaves out the
          // fourth value.
          for (int c : {2, 1, 0}) {
            // White is 32768 in the buffer and 65535 in the picture; adding 16384, half the
            // divisor, rounds to nearest. 16384 becomes 32768 and 32768 becomes 65535. Values
            // above white, such as 40000, would give more than 65535 and are clamped. Even 65535 *
            // 65535 + 16384 fits in 32 unsigned bits, so the product cannot wrap.
            picture.rgb.push_back(static_cast<std::uint16_t>(
                std::min<std::uint32_t>(65535, (bgrx[c] * 65535u + 16384u) / 32768u)));
          }
        }
      }
      // The frame is released after its last pixel has been read; base points into it and is not
      // used after this.
      vpix->ReleaseBuffer(handle);
    }
    EXPECT_EQ(plugin.CloseFile(fileReference, open.instance), ImporterAPI::kResultNoError);
    // The settings block came with GetClipInfo and was lent to ImportImage through the request, so
    // it is given back last, after the clip is closed.
    HostKit::HostMemoryFunctions()->dispose(info->settings);
    return picture;
  }

  static inline fs::path sRoot;
  static inline arimake::ClipOptions sOptions;
  static inline std::vector<fs::path> sClip;
};

// Names the clip by its second file and still expects the whole of it, three frames starting at
// 10:20:30:04: any frame file stands for the sequence.
TEST_F(OspraneTest, InfoPrintsWhatTheHostLearns) {
  const RunResult run = Osprane({"info", sClip[1].string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = {
      "display name    B002C007",
      "frame size      184 x 100",
      "frame rate      24000/1000 (24.000 frames per second)",
      "duration        3 frames",
      "start timecode  10:20:30:04",
      "frame sizes     192 x 108, 96 x 54",
      "  tag                         8",
      "  exposureIndex               1280",
      "  correlatedColorTemperature  4300",
  };
  const auto lines = Lines(run.out);
  for (const auto& line : expected) {
    // Lines are compared whole, so the column widths are part of what is tested. Their order is
    // not.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing '" << line << "' in\n" << run.out;
  }
  bool encodingShown = false;
  // The default encoding's value is left open here; the test asks just for the presence of the
  // line.
  for (const auto& line : lines) encodingShown |= line.starts_with("  colorEncoding ");
  EXPECT_TRUE(encodingShown) << run.out;
}

TEST_F(OspraneTest, ExportWritesTheDecodedFramesTopDown) {
  const fs::path out = sRoot / "export-two";
  // The range is inclusive at both ends and counts from 0, so 1-2 leaves out the first of the
  // three frames and writes two pictures.
  const RunResult run = Osprane({"export", sClip[0].string(), "--frames", "1-2", "--out", out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(out.string()), std::string::npos) << "the last line says where the pictures are";
  // Fatal on purpose, since the rest of the test reads these two files.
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
    // The centre pixel is compared by value first, so that a difference in colour or channel order
    // prints its samples. The comparison of the whole picture below reports just true or false
    // instead of listing 55200 numbers.
    EXPECT_EQ(std::vector<std::uint16_t>(centre, centre + 3), std::vector<std::uint16_t>(expected, expected + 3));
    EXPECT_TRUE(written.rgb == decoded.rgb) << "frame " << frame << " differs from the in-process decode";
  }
  const Picture one = ReadPngRaw(out / "B002C007_0000001.png");
  const Picture two = ReadPngRaw(out / "B002C007_0000002.png");
  // Guards the comparison above: if the two frames were equal, a wrong frame number would go
  // unnoticed.
  EXPECT_FALSE(one.rgb == two.rgb);

  // The scene the right way round: the chart's white patch where the scene has it, brighter than its black
  // patch; the grey ramp rising from left to right.
  const int left = static_cast<int>(sOptions.geometry.width - sOptions.geometry.activeWidth) / 2;
  const int top = static_cast<int>(sOptions.geometry.height - sOptions.geometry.activeHeight) / 2;
  // Reads the green sample on the rectangle's middle row. x is given in full-frame coordinates and
  // is shifted here along with y.
  const auto green = [&](const arimake::PixelRect& r, int x) {
    return one.At(static_cast<std::uint32_t>(x - left), static_cast<std::uint32_t>(r.centerY() - top))[1];
  };
  const auto patches = arimake::chartPatches(sOptions.geometry);
  // A margin of 8000, about an eighth of the 16-bit range, so that noise or rounding cannot pass
  // for the difference between white and black.
  EXPECT_GT(green(patches[18].rect, patches[18].rect.centerX()), green(patches[23].rect, patches[23].rect.centerX()) + 8000);
  const arimake::PixelRect ramp = arimake::rampRect(sOptions.geometry);
  // Both columns lie a little inside the ramp, away from the edges where neighbouring colours mix
  // in. A mirrored picture would turn the comparison round.
  EXPECT_LT(green(ramp, ramp.x0 + 1), green(ramp, ramp.x1 - 2));
}

// TIFF pictures hold the same samples as the PNG ones, compressed losslessly with LZW and the horizontal
// predictor.
TEST_F(OspraneTest, TiffPicturesAreLzwWithThePredictor) {
  const fs::path png = sRoot / "tiff-png";
  const fs::path tiff = sRoot / "tiff-tiff";
  // The PNG export of the same frame is the reference that the TIFF samples are held against.
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "1", "--out", png.string()}).status, 0);
  const RunResult run = Osprane({"export", sClip[0].string(), "--frames", "1", "--format", "tiff", "--out", tiff.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(FilesIn(tiff), (std::vector<fs::path>{"B002C007_0000001.tiff"}));
  const TiffPicture read = ReadTiff(tiff / "B002C007_0000001.tiff");
  // The comparison of samples below would pass for an uncompressed file as well, so the
  // compression and the predictor are checked through their tags.
  EXPECT_EQ(read.compression, COMPRESSION_LZW);
  EXPECT_EQ(read.predictor, PREDICTOR_HORIZONTAL);
  const Picture expected = ReadPngRaw(png / "B002C007_0000001.png");
  ASSERT_EQ(read.picture.width, expected.width);
  ASSERT_EQ(read.picture.height, expected.height);
  EXPECT_TRUE(read.picture.rgb == expected.rgb);
}

// Two half-size exports of frame 0 that differ in one setting. 2560 is twice the 1280 recorded in
// the clip, so any difference in brightness comes from "--set".
TEST_F(OspraneTest, HalfSizeAndHigherExposureIndex) {
  const fs::path plain = sRoot / "plain", bright = sRoot / "bright";
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "0", "--size", "half", "--out", plain.string()}).status, 0);
  const RunResult run = Osprane({"export", sClip[0].string(), "--frames", "0", "--size", "half", "--out",
                                 bright.string(), "--set", "exposureIndex=2560"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Picture a = ReadPngRaw(plain / "B002C007_0000000.png");
  const Picture b = ReadPngRaw(bright / "B002C007_0000000.png");
  // Half of 184 x 100.
  ASSERT_EQ(a.width, 92u);
  ASSERT_EQ(a.height, 50u);
  // Twice the recorded exposure index: one stop brighter, well above any rounding.
  EXPECT_GT(b.Mean(), a.Mean() * 1.05) << a.Mean() << " vs " << b.Mean();
}

// Each pair is added to an export command that is otherwise complete, so the pair is the one thing
// that can be refused. Among them are a range that runs backwards, a range past the last frame
// (0-3 with frames 0 to 2), "--in-flight" without "--async", and an option given twice.
TEST_F(OspraneTest, BadArgumentsAreUsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--set", "whiteBalance=5600"},        {"--set", "tag=7"},
      {"--set", "exposureIndex=abc"},        {"--set", "exposureIndex=3000000000"},
      {"--set", "colorEncoding=-1"},         {"--set", "colorEncoding=rec2020"},
      {"--set", "greenMagentaTint=nan"},     {"--set", "correlatedColorTemperature="},
      {"--set", "illumination"},             {"--frames", "2-1"},
      {"--frames", "0-3"},                   {"--size", "quarter"},
      {"--format", "bmp"},                   {"--in-flight", "4"},
      {"--in-flight", "0"},                  {"--format", "prores", "--format", "png"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> arguments = {"export", sClip[0].string(), "--out", (sRoot / "never").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const RunResult run = Osprane(arguments);
    // The program uses 2 for a command it cannot accept and 1 for an accepted command that fails.
    // The other tests keep the two apart in the same way.
    EXPECT_EQ(run.status, 2) << extra[0] << " " << extra[1];
    EXPECT_TRUE(run.err.starts_with("osprane: ")) << run.err;
    EXPECT_FALSE(fs::exists(sRoot / "never" / "B002C007_0000000.png")) << extra[1];
    // Not even the output folder may appear, so the arguments have to be checked completely before
    // anything is created.
    EXPECT_FALSE(fs::exists(sRoot / "never")) << extra[1] << ": neither pictures nor a movie";
  }
}

// The rules every verb shares: help from the verb's table, the version, --name=value, and a usage error in
// one line that says where the help is.
TEST_F(OspraneTest, EveryVerbReadsItsArgumentsByOneSetOfRules) {
  // Written by the last case of the table and looked at after the loop.
  const fs::path out = sRoot / "equals-out";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;  // in standard output for status 0, in the one line of standard error otherwise
  };
  const Case cases[] = {
      {{"--help"}, 0, "osprane VERB --help"},
      {{"-h"}, 0, "  copy CLIP DEST "},
      {{"--version"}, 0, "osprane "},
      {{"export", "--help"}, 0, "  --in-flight N "},
      {{"settings", "-h"}, 0, "  --do "},
      {{"info", sClip[0].string(), "--help"}, 0, "  --json "},
      {{"nosuch"}, 2, "unknown verb 'nosuch'; see osprane --help"},
      {{"info", sClip[0].string(), "--bogus"}, 2, "info: unexpected argument '--bogus'; see osprane info --help"},
      {{"info", sClip[0].string(), "--json=yes"}, 2, "info: --json takes no value"},
      {{"info", sClip[0].string(), "--files", "--files"}, 2, "info: --files is given twice"},
      {{"export", sClip[0].string(), "--out"}, 2, "export: --out wants PATH; see osprane export --help"},
      {{"bench", sClip[0].string(), "--cache-budget=0"}, 2, "bench: --cache-budget wants MiB from 1 on"},
      {{"export", sClip[0].string(), "--frames=1", "--size=half", "--out=" + out.string()}, 0, "exported 1 frames"},
  };
  for (const Case& c : cases) {
    // Cases differ mostly in their first and last argument, so these two name the case in a
    // failure message.
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
    const RunResult run = Osprane(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
      // A successful run keeps standard error empty, which lets scripts treat any text there as a
      // problem.
      EXPECT_EQ(run.err, "");
    } else {
      // The message must come alone: a usage text printed along with it would make more than one
      // line.
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
  }
  // Shows that the --name=value forms took effect and were not just accepted: one frame, number 1,
  // in the folder named after the equals sign.
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000001.png"}));
}

// Three kinds of bad clip, each tried with two verbs: a file that does not exist, a file that is
// no clip, and a sequence whose only frame file ends after 1000 bytes. The commands are well
// formed, so the status is 1 and not the 2 of a usage error.
TEST_F(OspraneTest, BadClipsGiveOneLineAndFailure) {
  const fs::path bad = sRoot / "bad";
  fs::create_directories(bad);
  { std::ofstream(bad / "notes.txt") << "not a clip"; }
  // A frame file whose header is cut short: the open finds the sequence but cannot read its first frame.
  {
    std::ifstream in(sClip[0], std::ios::binary);
    std::vector<char> head(1000);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(bad / "C003_0000000.ari", std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  struct Case {
    fs::path clip;
    std::string message;
  };
  for (const Case& c : {Case{bad / "missing_0000000.ari", "no such clip"}, Case{bad / "notes.txt", "no importer opens"},
                        Case{bad / "C003_0000000.ari", "cannot read the first frame of"}}) {
    for (const char* verb : {"info", "export"}) {
      std::vector<std::string> arguments = {verb, c.clip.string()};
      // The verb is compared as a std::string, since comparing two char pointers would compare
      // addresses. Export is given a destination, so that the clip stays the only thing wrong with
      // the command.
      if (verb == std::string("export")) arguments.insert(arguments.end(), {"--out", (bad / "out").string()});
      const RunResult run = Osprane(arguments);
      EXPECT_EQ(run.status, 1) << verb << " " << c.clip;
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
}

TEST_F(OspraneTest, TruncatedFrameStopsTheExportAndKeepsEarlierPictures) {
  const fs::path clip = sRoot / "truncated";
  // A clip of its own, because the next line destroys a frame file.
  const auto files = arimake::writeClip(sOptions, clip);
  // The second file is cut, so frame 0 can still be decoded before the export meets the damage at
  // index 1.
  fs::resize_file(files[1], fs::file_size(files[1]) / 2);
  const fs::path out = sRoot / "truncated-out";
  const RunResult run = Osprane({"export", files[0].string(), "--out", out.string()});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  // The space after the number keeps "frame 10" or "frame 12" from matching.
  EXPECT_NE(run.err.find("frame 1 "), std::string::npos) << run.err;
  // Frame 0 stays; frame 2 is intact but comes after the failure and must not be written, and no
  // temporary file may remain.
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000000.png"}));
}

// The asynchronous road writes the same files as the synchronous one, at either size, and fails on the
// same frame with the same kind of message.
TEST_F(OspraneTest, AsyncExportWritesTheSamePictures) {
  for (const char* size : {"full", "half"}) {
    const fs::path sync = sRoot / (std::string("sync-") + size), async = sRoot / (std::string("async-") + size);
    ASSERT_EQ(Osprane({"export", sClip[0].string(), "--size", size, "--out", sync.string()}).status, 0);
    // Up to three requests are under way at once, as many as the clip has frames, so they may
    // finish in a different order from the one they were made in. Names and contents still have to
    // match the synchronous run.
    const RunResult run = Osprane({"export", sClip[0].string(), "--size", size, "--async", "--in-flight", "3", "--out",
                                   async.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(FilesIn(async), FilesIn(sync));
    for (const fs::path& name : FilesIn(sync)) {
      // Compares the bytes of the files and not the decoded samples, so the encoder's settings
      // have to agree too.
      EXPECT_EQ(ReadText(async / name), ReadText(sync / name)) << size << " " << name;
    }
  }
  const fs::path clip = sRoot / "truncated-async";
  const auto files = arimake::writeClip(sOptions, clip);
  // The same damage as in the synchronous test. Here the request for frame 2 may already be
  // running when frame 1 fails, and its picture must still not appear.
  fs::resize_file(files[1], fs::file_size(files[1]) / 2);
  const fs::path out = sRoot / "truncated-async-out";
  const RunResult run = Osprane({"export", files[0].string(), "--async", "--out", out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("frame 1 "), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn(out), (std::vector<fs::path>{"B002C007_0000000.png"}));
}

TEST_F(OspraneTest, BenchPrintsOneRowPerMode) {
  const RunResult run = Osprane({"bench", sClip[0].string(), "--in-flight", "1,2", "--cache-budget", "64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  // Two heading lines, the synchronous row, and one row for each of the two values given to
  // "--in-flight".
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_TRUE(lines[2].starts_with("synchronous ")) << run.out;
  EXPECT_TRUE(lines[3].starts_with("asynchronous, 1 in flight")) << run.out;
  EXPECT_TRUE(lines[4].starts_with("asynchronous, 2 in flight")) << run.out;
  // One bad entry spoils the whole list, even after a valid first one.
  EXPECT_EQ(Osprane({"bench", sClip[0].string(), "--in-flight", "1,x"}).status, 2);
}

// Pictures made on several threads are the very files one thread writes, named in order; a frame that
// cannot be imported keeps every picture before it and leaves nothing of those after it.
TEST_F(OspraneTest, ExportOnSeveralThreadsWritesTheSameFilesAsOneThread) {
  arimake::ClipOptions options = sOptions;
  // Nine frames give four threads more than two rounds of work, so pictures can be ready out of
  // order.
  options.frameCount = 9;
  const auto files = arimake::writeClip(options, sRoot / "long");
  // Reads the file unformatted, byte for byte. The comparison below goes through EXPECT_TRUE so
  // that a difference does not print the contents of both files.
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (const char* format : {"png", "tiff"}) {
    const fs::path one = sRoot / (std::string("one-") + format), many = sRoot / (std::string("many-") + format);
    // One thread makes the reference that the run with four is held against.
    ASSERT_EQ(Osprane({"export", files[0].string(), "--format", format, "--jobs", "1", "--out", one.string()}).status, 0);
    const RunResult run = Osprane({"export", files[0].string(), "--format", format, "--jobs", "4", "--out", many.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto names = FilesIn(one);
    ASSERT_EQ(names.size(), 9u);
    ASSERT_EQ(FilesIn(many), names);
    for (const auto& name : names) EXPECT_TRUE(bytes(one / name) == bytes(many / name)) << name;
  }

  // Frame 5 of 0 to 8 is cut, after both formats have been compared on the whole clip.
  fs::resize_file(files[5], fs::file_size(files[5]) / 2);
  // With 4 or 16 threads, frames 6 to 8 may be finished before the failure of frame 5 is known.
  // The result still has to be that of one thread: frames 0 to 4 and nothing more. 16 also covers
  // having more threads than frames.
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
  // Zero, a negative number, a word and an empty value are refused as usage errors before the
  // damaged clip comes into play.
  for (const char* jobs : {"0", "-2", "many", ""}) {
    EXPECT_EQ(Osprane({"export", files[0].string(), "--jobs", jobs, "--out", (sRoot / "never").string()}).status, 2)
        << jobs;
  }
}

// Ctrl-C while pictures are made on several threads: the export stops, says so, and leaves the pictures
// named so far, in frame order from the first, and no temporary file.
TEST_F(OspraneTest, InterruptedExportOnSeveralThreadsLeavesNoPartialPicture) {
  arimake::ClipOptions options = sOptions;
  // Larger pictures than the fixture's, which gives the interrupt time to arrive while some of the
  // ten are still to be made.
  options.geometry = *arimake::geometryPreset("2880x1620");
  options.frameCount = 10;
  const auto files = arimake::writeClip(options, sRoot / "interrupted-jobs-clip");
  const fs::path out = sRoot / "interrupted-jobs-out";
  const fs::path err = sRoot / "interrupted-jobs.err";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Done in the child before the exec: the program inherits the redirected descriptor, so the
    // parent can read its messages from the file afterwards.
    std::freopen(err.c_str(), "w", stderr);
    const std::string program = (HostKit::ProgramFolder() / "osprane").string();
    execl(program.c_str(), program.c_str(), "export", files[0].c_str(), "--format", "tiff", "--jobs", "2", "--out",
          out.c_str(), static_cast<char*>(nullptr));
    // Reached only if the program could not be started. _exit leaves at once, without running the
    // test process's exit handlers a second time in the child.
    _exit(127);
  }
  const fs::path firstPicture = out / "B002C007_0000000.tiff";
  // Polls about once a millisecond, for a minute or somewhat longer, until the first picture has
  // its final name. From then on at least one finished picture exists when the signal is sent.
  for (int i = 0; i < 60000 && !fs::exists(firstPicture); ++i) usleep(1000);
  ASSERT_TRUE(fs::exists(firstPicture));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The program has to catch the signal and exit by itself; being killed by it would leave no
  // chance to clean up.
  ASSERT_TRUE(WIFEXITED(status));
  // 130 is 128 + 2, the shell's convention for a program stopped by SIGINT.
  EXPECT_EQ(WEXITSTATUS(status), 130) << ReadText(err);
  EXPECT_NE(ReadText(err).find("export cancelled"), std::string::npos) << ReadText(err);
  const auto names = FilesIn(out);
  // Ten pictures would mean that the export ended before the signal took effect and that nothing
  // was tested.
  ASSERT_LT(names.size(), 10u);
  for (std::size_t frame = 0; frame < names.size(); ++frame) {
    char expected[48];
    // Position and number have to agree: entry 3 of the sorted list must be B002C007_0000003.tiff.
    // A gap, a picture out of order or a leftover temporary name breaks the match.
    std::snprintf(expected, sizeof(expected), "B002C007_%07zu.tiff", frame);
    EXPECT_EQ(names[frame], fs::path(expected)) << "pictures from the first, in order, nothing partial";
  }
}

TEST_F(OspraneTest, InfoShowsThePropertiesReportTheContentStateAndTheFiles) {
  const RunResult run = Osprane({"info", sClip[1].string(), "--files"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  for (const std::string line : {"ARRIRAW Properties:", "White Balance (Kelvin) : 4300", "Exposure Index : 1280",
                                 "Camera Serial Number : 4711", "files           3"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "missing '" << line << "' in\n" << run.out;
  }
  const auto state = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("content state   "); });
  ASSERT_NE(state, lines.end()) << run.out;
  // The label with its spaces takes 16 characters and the value 36, so the length alone shows that
  // there is a value of the right size without fixing its content.
  EXPECT_EQ(state->size(), 16u + 36u) << *state;
  const auto files = std::find(lines.begin(), lines.end(), "files           3");
  // The heading and three lines after it have to exist before they are indexed below. If the
  // heading was not found, the distance is 0 and the test stops here.
  ASSERT_GE(lines.end() - files, 4);
  // The paths are absolute and in frame order, although the command named the second file.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(files[static_cast<long>(i) + 1], "  " + fs::absolute(sClip[i]).string());
}

// The third file is named, yet the whole clip is copied, into a subfolder of the destination that
// carries the clip's name.
TEST_F(OspraneTest, CopyPutsTheClipIntoAFolderOfItsOwn) {
  const fs::path dest = sRoot / "copy-dest";
  const RunResult run = Osprane({"copy", sClip[2].string(), dest.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard output is compared in full, so any extra line would fail as well.
  EXPECT_EQ(run.out, "copied 3 frame files to " + (fs::absolute(dest) / "B002C007").string() + "\n");
  for (const auto& file : sClip) EXPECT_EQ(ReadText(dest / "B002C007" / file.filename()), ReadText(file)) << file;
  EXPECT_EQ(FilesIn(dest / "B002C007").size(), 3u);
}

// A destination that cannot be written: one clear line, a failure status, and the source as it was.
TEST_F(OspraneTest, CopyOntoAnUnwritablePlaceFailsClearlyAndKeepsTheSource) {
  // The contents are taken before the failing copy, so that the source can be compared byte for
  // byte afterwards.
  std::vector<std::string> before;
  for (const auto& file : sClip) before.push_back(ReadText(file));
  // An ordinary file stands where the destination folder should be, so no folder can be made below
  // it. This fails for root too, unlike the permission check further down.
  const fs::path blocker = sRoot / "blocker";
  std::ofstream(blocker) << "x";
  RunResult run = Osprane({"copy", sClip[0].string(), blocker.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("the destination could not be written"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("0 of 3 frame files copied"), std::string::npos) << run.err;
  for (std::size_t i = 0; i < sClip.size(); ++i) EXPECT_EQ(ReadText(sClip[i]), before[i]);

  // Root may write regardless of the permission bits, so the refusal cannot be provoked that way.
  if (::geteuid() != 0) {
    const fs::path readOnly = sRoot / "read-only";
    fs::create_directories(readOnly);
    // The folder can be listed and entered, but nothing can be created in it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    run = Osprane({"copy", sClip[0].string(), readOnly.string()});
    // Given back straight after the run, before the checks, so that the folder is writable again
    // whatever they find.
    fs::permissions(readOnly, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("answer 22"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesIn(readOnly).empty());
  }
}

// A copy that fails onto a destination holding an earlier copy counts only what it wrote itself: here no
// write reaches the disk (a file size limit of 512 bytes), and the files already there are not its own.
TEST_F(OspraneTest, AFailedCopyCountsOnlyTheFilesItWrote) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's runtime cannot start in a process whose files may not grow past 512 bytes.
  GTEST_SKIP() << "ThreadSanitizer does not run under a file size limit";
#endif
  const fs::path dest = sRoot / "copy-again";
  // The earlier copy that the second run meets; it has to succeed for the count below to mean
  // anything.
  ASSERT_EQ(Osprane({"copy", sClip[0].string(), dest.string()}).status, 0);
  // A write past the limit normally ends a process with SIGXFSZ. An ignored signal stays ignored
  // across exec, so the program gets a failed write instead and can report it.
  const RunResult run = Osprane({"copy", sClip[0].string(), dest.string()}, "trap '' XFSZ; ulimit -f 1; ");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("; 0 of 3 frame files copied"), std::string::npos) << run.err;
  // The files of the first copy must come through the failed second one with their contents whole.
  for (const auto& file : sClip) EXPECT_EQ(ReadText(dest / "B002C007" / file.filename()), ReadText(file)) << file;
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
  const std::string program = (HostKit::ProgramFolder() / "osprane").string();
  // argv below points into these strings, so they have to live until the program has been spawned.
  const std::string clip = files[0].string(), outText = out.string();
  // Created before the program is started. It is the temporary name of the second picture, so the
  // first one is written normally and the export then stops inside the second.
  HeldPicture held(out / "B002C007_0000001.png.partial");
  // posix_spawn takes pointers to non-const characters, hence the casts, and needs the closing
  // null to find the end of the list.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("export"),
                             const_cast<char*>(clip.c_str()), const_cast<char*>("--out"),
                             const_cast<char*>(outText.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applied in the child alone: standard output is dropped and standard error goes to the file
  // read at the end.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so 0 is the success value to test for.
  ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Interrupted while the second picture is written, which waits until the interrupt was sent: the export
  // cannot be over before it.
  ASSERT_TRUE(held.WaitUntilWritten(child)) << "ended with status " << held.EndedStatus() << ": " << ReadText(err);
  ::kill(child, SIGINT);
  // After the signal and not before it: reading the pipe lets the writer go on, and the export
  // might then finish without having been interrupted. The call returns once the picture's
  // temporary file has been closed.
  held.Release();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto pictures = FilesIn(out);
  // A temporary file ends in ".png.partial", whose extension is ".partial", so this finds
  // leftovers.
  for (const auto& name : pictures) EXPECT_EQ(name.extension(), ".png") << name;
  EXPECT_LT(pictures.size(), 10u);
  const std::string said = ReadText(err);
  EXPECT_EQ(Lines(said).size(), 1u) << said;
  // The count in the message is compared with the number of files found in the folder, and not
  // with a fixed number, so the test does not depend on which picture was the last.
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
  // Made with the same options as the whole clip, so the two hold the same frames and the whole
  // one can serve as the reference.
  const auto gaps = arimake::writeClip(options, sRoot / "gaps");
  fs::remove(gaps[2]);
  fs::remove(gaps[3]);
  // A folder under a frame file's name must not be taken for a frame. Together with the removed
  // file it leaves numbers 0, 1 and 4, hence the 2 missing numbers after 1.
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
    // Number 4 is the third frame of the clip with gaps and the fifth of the whole one. Equal
    // contents show that the picture's name follows the frame file's number and not its position
    // in the clip.
    EXPECT_EQ(ReadText(sRoot / "gaps-out" / name), ReadText(sRoot / "whole-out" / name)) << name;
  }
}

// Paths the system refuses for their length: a folder chain longer than the system allows, reached with a
// short relative path, and a file name longer than a name may be. Both are said to be too long.
TEST_F(OspraneTest, APathLongerThanTheSystemAllowsIsSaidToBeTooLong) {
  // The current folder belongs to the whole test process, so it is put back before the results are
  // checked.
  const fs::path start = fs::current_path();
  const std::string level(200, 'd');
  fs::current_path(sRoot);
  int depth = 0;
  for (; depth < 24; ++depth) {  // 24 × 201 bytes: past the 4096 a Linux path may hold
    fs::create_directory(level);
    fs::current_path(level);
  }
  // Written through a relative path from the deepest folder; the full path of these files is
  // beyond the limit.
  const auto files = arimake::writeClip(sOptions, "clip");
  const RunResult deep = Osprane({"info", files[0].string()});
  // 300 letters before the number, where common Linux file systems allow 255 bytes in a name.
  const RunResult longName = Osprane({"info", (sRoot / (std::string(300, 'n') + "_0000000.ari")).string()});
  // Removed first, since fs::remove below takes away empty folders only. The chain is then undone
  // from the inside out, one level at a time, because its full path could not be used.
  fs::remove_all("clip");
  for (; depth > 0; --depth) {
    fs::current_path("..");
    fs::remove(level);
  }
  fs::current_path(start);
  for (const RunResult* run : {&deep, &longName}) {
    EXPECT_EQ(run->status, 1);
    EXPECT_EQ(Lines(run->err).size(), 1u) << run->err;
    EXPECT_NE(run->err.find("the path is longer than the system allows"), std::string::npos) << run->err;
  }
}

// Both commands are usage errors with status 2; with a clip but no destination, the message asks
// for the folder.
TEST_F(OspraneTest, CopyNeedsAClipAndADestination) {
  EXPECT_EQ(Osprane({"copy"}).status, 2);
  const RunResult run = Osprane({"copy", sClip[0].string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("copy: to which folder?"), std::string::npos) << run.err;
}

}  // namespace

// Every field of `info --json` against the line that `info` prints for it, on the fixture's clip (24 fps)
// and on a drop-frame 29.97 clip, whose rate must come out as the exact 30000/1001.
TEST_F(OspraneTest, InfoJsonCarriesWhatInfoPrints) {
  arimake::ClipOptions dropFrame = sOptions;
  dropFrame.clipName = "D004C001";
  dropFrame.frameCount = 2;
  // A nominal rate in thousandths. 29.970 is not the true rate, so the test expects the exact
  // 30000/1001 in the JSON fields.
  dropFrame.frameRate = 29970;
  dropFrame.startTimecode = 0x01000000;
  dropFrame.dropFrame = true;
  const fs::path dropClip = arimake::writeClip(dropFrame, sRoot / "json-drop").front();
  struct Case {
    fs::path clip;
    std::int64_t numerator, denominator;
    bool dropFrame;
  };
  // The fixture's clip prints its rate as 24000/1000 but has to give 24 and 1 as numerator and
  // denominator, so the fraction is reduced there.
  for (const Case& c : {Case{sClip[0], 24, 1, false}, Case{dropClip, 30000, 1001, true}}) {
    SCOPED_TRACE(c.clip);
    const RunResult text = Osprane({"info", c.clip.string(), "--files"});
    const RunResult json = Osprane({"info", c.clip.string(), "--files", "--json"});
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json info = nlohmann::json::parse(json.out);
    const auto lines = Lines(text.out);
    // Looks for a whole line of the text output. The lines are rebuilt from JSON values, so a
    // field that differs between the two outputs is reported with the line that was not found.
    const auto has = [&](const std::string& line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << "'" << line << "' not in\n" << text.out;
    };
    has("clip            " + info["clip"].get<std::string>());
    has("importer        " + info["importer"].get<std::string>());
    has("display name    " + info["displayName"].get<std::string>());
    has("frame size      " + std::to_string(info["frameSize"]["width"].get<int>()) + " x " +
        std::to_string(info["frameSize"]["height"].get<int>()));
    const auto& rate = info["frameRate"];
    // value and scale are the pair that the text output shows; numerator and denominator, checked
    // below, hold the exact rate.
    char rateLine[128];
    std::snprintf(rateLine, sizeof(rateLine), "frame rate      %u/%u (%.3f frames per second)", rate["value"].get<unsigned>(),
                  rate["scale"].get<unsigned>(), rate["value"].get<double>() / rate["scale"].get<double>());
    has(rateLine);
    EXPECT_EQ(rate["numerator"].get<std::int64_t>(), c.numerator);
    EXPECT_EQ(rate["denominator"].get<std::int64_t>(), c.denominator);
    has("duration        " + std::to_string(info["durationFrames"].get<int>()) + " frames");
    has("start timecode  " + info["startTimecode"].get<std::string>());
    EXPECT_EQ(info["dropFrame"].get<bool>(), c.dropFrame);
    // Drop-frame timecode is written with semicolons, other timecode with colons.
    EXPECT_EQ(info["startTimecode"].get<std::string>(), c.dropFrame ? "01;00;00;00" : "10:20:30:04");
    std::string sizes;
    for (const auto& size : info["frameSizes"]) {
      sizes += (sizes.empty() ? "" : ", ") + std::to_string(size["width"].get<int>()) + " x " +
               std::to_string(size["height"].get<int>());
    }
    has("frame sizes     " + sizes);
    // The six entries of the settings record and the name of the colour encoding.
    ASSERT_EQ(info["settings"].size(), 7u);
    for (const auto& [name, value] : info["settings"].items()) {
      // The text output has no line of its own for this name; it stands in parentheses behind the
      // number and is checked after the loop.
      if (name == "colorEncodingName") continue;
      // The space after the name keeps it from matching a longer name that begins the same way.
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with("  " + name + " "); });
      ASSERT_NE(line, lines.end()) << name;
      // Values start at column 30: two spaces, then the name padded to 28. strtod stops at the
      // first character that is not part of a number, so the name in parentheses after the colour
      // encoding does no harm.
      EXPECT_EQ(std::strtod(line->c_str() + 30, nullptr), value.get<double>()) << *line;
    }
    has("  colorEncoding               " + std::to_string(info["settings"]["colorEncoding"].get<int>()) + " (" +
        info["settings"]["colorEncodingName"].get<std::string>() + ")");
    has("content state   " + info["contentState"].get<std::string>());
    std::size_t fields = 0;
    for (const auto& [section, entries] : info["properties"].items()) {
      has("[" + section + "]");
      // The comma joins both steps into the loop's body, so each property is looked up and
      // counted.
      for (const auto& [name, value] : entries.items()) has(name + " : " + value.get<std::string>()), ++fields;
    }
    // The loop checks just what the JSON contains, so an omitted property would go unnoticed
    // without this total.
    EXPECT_EQ(fields, 14u) << "every line of the report";
    has("files           " + std::to_string(info["files"].size()));
    for (const auto& file : info["files"]) has("  " + file.get<std::string>());
  }
}

// Movies: what FFmpeg's own tools read back from them.
class OspraneMovieTest : public OspraneTest {
 protected:
  static void SetUpTestSuite() {
    // Comes first, because it sets the folder and the options that the lines below build on. gtest
    // calls this function in place of the base class's; the clean-up is inherited.
    OspraneTest::SetUpTestSuite();
    // DNxHR takes nothing below 256 x 120.
    sMovieOptions = sOptions;
    sMovieOptions.clipName = "M005C002";
    // The full frame is 16 pixels larger each way than the active area, and the movies are
    // expected to have the active 320 x 180.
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
    // "-count_frames" makes ffprobe decode the stream, so nb_read_frames is the number of frames
    // that could be read and not a number taken from the header. Error output goes to the same
    // file, which puts it into the failure message.
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt,color_range,color_space,"
        "color_primaries,color_transfer:stream_tags=timecode:format_tags -of default=nw=1 " +
        Quoted(movie.string()) + " >" + Quoted(out.string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(out);
    std::map<std::string, std::string> fields;
    for (const auto& line : Lines(ReadText(out))) {
      const auto equals = line.find('=');
      // Split at the first equals sign, so a value may contain others. Lines without one are
      // skipped.
      if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
  }

  // Frame `index` decoded back by ffmpeg into 16-bit RGB (its Y'CbCr matrix and range from the movie's tags).
  static Picture DecodeMovieFrame(const fs::path& movie, int index, std::uint32_t width, std::uint32_t height) {
    const fs::path raw = sRoot / "frame.rgb48";
    // The comma inside eq() is escaped, because ffmpeg takes a bare comma as the start of the next
    // filter. n counts frames from 0. "-y" lets each call overwrite the raw file of the one
    // before.
    const std::string command = "ffmpeg -v error -y -i " + Quoted(movie.string()) + " -vf 'select=eq(n\\," +
                                std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb48le " +
                                Quoted(raw.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    // The caller supplies the size, since raw video has no header to read it from.
    Picture picture{width, height, std::vector<std::uint16_t>(std::size_t{width} * height * 3)};
    std::ifstream in(raw, std::ios::binary);
    // rgb48le is little-endian and goes straight into 16-bit memory, which gives the right values
    // on a little-endian machine.
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size() * 2));
    // A short read means that ffmpeg produced no frame or one of another size: 2880 x 1620 needs
    // 27993600 bytes.
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), picture.rgb.size() * 2) << "a whole frame";
    return picture;
  }

  // Peak signal-to-noise ratio in decibels over the samples of all three channels; higher is
  // closer. An error of 655.35 on each sample, a hundredth of the peak, gives 40 dB. Both pictures
  // must have the same size.
  static double Psnr(const Picture& a, const Picture& b) {
    double squared = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) squared += std::pow(double(a.rgb[i]) - double(b.rgb[i]), 2);
    const double mean = squared / static_cast<double>(a.rgb.size());
    // Identical pictures would divide by zero, so 1000 stands in for an infinite ratio.
    return mean == 0 ? 1000 : 10 * std::log10(65535.0 * 65535.0 / mean);
  }

  static inline arimake::ClipOptions sMovieOptions, sLargeOptions;
  static inline std::vector<fs::path> sMovieClip, sLargeClip;
};

TEST_F(OspraneMovieTest, ProResAndDnxhrCarryTheClipsFramesRateSizeAndTimecode) {
  struct Case {
    // The first two are what the program is asked for, the other three what ffprobe should report.
    // The names differ: ffprobe lists DNxHR under the codec name dnxhd and tells it apart by the
    // profile.
    std::string format, profile, codec, probedProfile, pixelFormat;
  };
  for (const Case& c : {Case{"prores", "hq", "prores", "HQ", "yuv422p10le"},
                        Case{"dnxhr", "hq", "dnxhd", "DNXHR HQ", "yuv422p"}}) {
    SCOPED_TRACE(c.format);
    const fs::path movie = sRoot / (c.format + ".mov");
    // An encoding with standard primaries and curve is chosen, so that the colour tags below have
    // definite values to compare.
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
    // All three frames of the clip, counted by decoding them.
    EXPECT_EQ(probe["nb_read_frames"], "3");
    EXPECT_EQ(probe["TAG:timecode"], "01:00:00:00");
    // "tv" is ffprobe's word for limited-range video levels.
    EXPECT_EQ(probe["color_range"], "tv");
    EXPECT_EQ(probe["color_space"], "bt709");
    EXPECT_EQ(probe["color_primaries"], "bt709");
    EXPECT_EQ(probe["color_transfer"], "bt709");
    EXPECT_EQ(probe["TAG:colour_encoding"], "Rec 709");
    // The movie is built under this temporary name, which must be gone once the final one exists.
    EXPECT_FALSE(fs::exists(movie.string() + ".partial"));
  }

  // Log C: the matrix and range tagged, primaries and curve named in the metadata only.
  const fs::path logC = sRoot / "logc.mov";
  // Neither a profile nor an encoding is given, so this run also shows the defaults.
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
  // Both this picture and the movies below use the default settings, so they should differ by the
  // movie's own losses alone.
  ASSERT_EQ(Osprane({"export", sLargeClip[0].string(), "--frames", "1", "--out", png.string()}).status, 0);
  const Picture expected = ReadPngRaw(png / "L006C003_0000001.png");
  struct Case {
    std::string format, profile;
    double psnr;
  };
  // 45 dB corresponds to a root mean square error of about 370 out of 65535, and 37 dB to about
  // 930.
  for (const Case& c : {Case{"prores", "hq", 45.0}, Case{"dnxhr", "hqx", 45.0}, Case{"dnxhr", "hq", 37.0}}) {
    SCOPED_TRACE(c.format + " " + c.profile);
    const fs::path movie = sRoot / ("large-" + c.format + c.profile + ".mov");
    const RunResult run = Osprane({"export", sLargeClip[0].string(), "--format", c.format, "--profile", c.profile,
                                   "--out", movie.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture decoded = DecodeMovieFrame(movie, 1, 2880, 1620);
    // Frame 1 and not 0, so that a movie with one frame too many or too few at its start would
    // show.
    const double psnr = Psnr(decoded, expected);
    EXPECT_GE(psnr, c.psnr);
    // Its neighbour (the square has moved) is further away: the frames are in order.
    EXPECT_LT(Psnr(DecodeMovieFrame(movie, 2, 2880, 1620), expected), psnr);
    // Prints the measured value even when the test passes, which shows how much room is left above
    // the limit.
    std::printf("%s %s: frame 1 at %.2f dB\n", c.format.c_str(), c.profile.c_str(), psnr);
  }
}

TEST_F(OspraneMovieTest, DropFrameAndNtscRatesAndHalfSize) {
  struct Case {
    // The rate is in thousandths, as in the clip's options, and the timecode is binary-coded
    // decimal.
    std::uint32_t rate, timecode;
    bool dropFrame;
    std::string probedRate, probedTimecode;
  };
  // 29970 and 23976 have to come out as exact fractions over 1001. ffprobe marks drop-frame
  // timecode by a semicolon before the frame number alone. The third case asks for drop-frame at a
  // rate that has none.
  for (const Case& c : {Case{29970, 0x01000000, true, "30000/1001", "01:00:00;00"},
                        Case{23976, 0x10203004, false, "24000/1001", "10:20:30:04"},
                        Case{25000, 0x01000000, true, "25/1", "01:00:00:00"}}) {
    SCOPED_TRACE(c.rate);
    arimake::ClipOptions options = sMovieOptions;
    options.frameCount = 2;
    options.frameRate = c.rate;
    options.startTimecode = c.timecode;
    options.dropFrame = c.dropFrame;
    // The rate in the folder's name keeps the three clips apart.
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
    // Half of the active 320 x 180.
    EXPECT_EQ(probe["width"], "160");
    EXPECT_EQ(probe["height"], "90");
    EXPECT_EQ(probe["nb_read_frames"], "2");
  }
}

// Covers a failure before encoding (size), one in the arguments (profile) and one after frames
// have been encoded. After all three the folder may hold no file.
TEST_F(OspraneMovieTest, FailuresLeaveNoMovie) {
  const fs::path folder = sRoot / "movie-failures";
  fs::create_directories(folder);
  // DNxHR refuses the small clip; a profile that does not exist; a frame file cut short.
  RunResult run = Osprane({"export", sClip[0].string(), "--format", "dnxhr", "--out", (folder / "small.mov").string()});
  // The command is well formed and the clip is what does not fit, hence 1; the unknown profile
  // below is a usage error and gives 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("DNxHR needs frames of at least 256 x 120"), std::string::npos) << run.err;
  run = Osprane({"export", sClip[0].string(), "--format", "prores", "--profile", "xq", "--out", (folder / "x.mov").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("proxy, lt, 422, hq, 4444"), std::string::npos) << run.err;

  const auto files = arimake::writeClip(sMovieOptions, folder / "truncated");
  // The last of the three frames is cut, so two have already gone into the movie when the export
  // fails, and a started file has to be removed.
  fs::resize_file(files[2], fs::file_size(files[2]) / 2);
  run = Osprane({"export", files[0].string(), "--format", "prores", "--out", (folder / "cut.mov").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_NE(run.err.find("frame 2 "), std::string::npos) << run.err;
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The cut clip lies in a subfolder of the same folder, so folders are passed over and just
    // loose files count as leftovers.
    if (entry.is_regular_file()) left.push_back(entry.path());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// Ctrl-C in the middle of a movie: the program stops, says so, and leaves neither the movie nor its
// temporary file.
TEST_F(OspraneMovieTest, InterruptedExportLeavesNoMovie) {
  // Twelve large frames make the encoding long enough for the signal to arrive while the movie is
  // still being written.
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
    // Reached only when the program could not be started; 127 also differs from the 130 expected
    // below.
    _exit(127);
  }
  // Wait until the movie is being written, then interrupt it.
  for (int i = 0; i < 20000 && !fs::exists(partial); ++i) usleep(1000);
  // If the temporary file did not appear within the wait, there is nothing to interrupt and the
  // test stops here.
  ASSERT_TRUE(fs::exists(partial));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A program killed by the signal would not get this far; it has to handle it, remove its file
  // and exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_NE(ReadText(err).find("interrupted"), std::string::npos) << ReadText(err);
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_FALSE(fs::exists(partial));
}

namespace {

// The block of `text` after the line `title`, as lines.
std::vector<std::string> RecordAfter(const std::string& text, const std::string& title) {
  // Stays empty when the title is missing from the text.
  std::vector<std::string> block;
  bool in = false;
  for (const std::string& line : Lines(text)) {
    if (line == title) {
      in = true;
    } else if (in && line.starts_with("  ")) {
      // The indentation of two spaces is what marks a line as part of the record; it is kept in
      // the result.
      block.push_back(line);
    } else if (in) {
      // The first line without indentation ends the block, so a later record with the same layout
      // is not mixed in.
      break;
    }
  }
  return block;
}

}  // namespace

// Drives the dialog by a script of actions and follows the edited record from the dialog to the
// project file, and from there into info and export. A cancelled dialog on the same project comes
// last, as it relies on the values stored before.
TEST_F(OspraneTest, SettingsDialogEditsTheProjectsRecord) {
  const fs::path project = sRoot / "settings" / "p.txt", snapshot = sRoot / "settings" / "d.png";
  fs::create_directories(project.parent_path());
  const RunResult run = Osprane({"settings", sClip[1].string(), "--do",
                                 "slide whiteBalanceSlider 5649.9; pick exposure 10; click okButton", "--snapshot",
                                 snapshot.string(), "--project", project.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto after = RecordAfter(run.out, "record after");
  // Fatal, because the checks below index into the six lines.
  ASSERT_EQ(after.size(), 6u) << run.out;
  EXPECT_EQ(after[3], "  exposureIndex               1600");
  // The slider was set to 5649.9 and the record holds 5600, so the dialog moves the value to a
  // coarser step.
  EXPECT_EQ(after[5], "  correlatedColorTemperature  5600");
  // The clip's recorded value, which shows that the change came from the dialog.
  EXPECT_EQ(RecordAfter(run.out, "record before")[3], "  exposureIndex               1280");
  EXPECT_NE(run.out.find("dialog          accepted"), std::string::npos);
  const Picture dialog = ReadPngRaw(snapshot);
  EXPECT_GT(dialog.width, 900u);
  EXPECT_GT(dialog.height, 450u);
  // One record, under the clip's first frame file, whichever file was opened.
  const auto lines = Lines(ReadText(project));
  // The heading line of the project file and a single record.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(" " + fs::absolute(sClip[0]).string())) << lines[1];

  // Opens the third file, while the record was made through the second: both find it under the
  // first file's path.
  const RunResult info = Osprane({"info", sClip[2].string(), "--project", project.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("  exposureIndex               1600"), std::string::npos) << info.out;
  const fs::path plain = sRoot / "settings" / "plain", stored = sRoot / "settings" / "stored";
  // Exported without the project, this picture uses the settings recorded in the clip and serves
  // as the reference for the stored ones.
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "0", "--out", plain.string()}).status, 0);
  ASSERT_EQ(Osprane({"export", sClip[0].string(), "--frames", "0", "--out", stored.string(), "--project",
                     project.string()}).status, 0);
  // 1600 is 1.25 times 1280, roughly a third of a stop, and the mean has to rise by more than five
  // percent.
  EXPECT_GT(ReadPngRaw(stored / "B002C007_0000000.png").Mean(), ReadPngRaw(plain / "B002C007_0000000.png").Mean() * 1.05)
      << "decoded at 1600 instead of the recorded 1280";

  // Cancelled: the project keeps what it had.
  const std::string kept = ReadText(project);
  const RunResult cancelled = Osprane({"settings", sClip[0].string(), "--do", "pick exposure 0; click cancelButton",
                                       "--project", project.string()});
  ASSERT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_NE(cancelled.out.find("dialog          cancelled"), std::string::npos);
  // The dialog started from the project's 1600 and not from the clip's 1280, and the choice made
  // before cancelling was dropped.
  EXPECT_EQ(RecordAfter(cancelled.out, "record after")[3], "  exposureIndex               1600");
  // The file is compared byte for byte, so the cancelled run may not even have rearranged it.
  EXPECT_EQ(ReadText(project), kept);
}

TEST_F(OspraneTest, SettingsWithBadActionsOrProjectsFailInOneLine) {
  const fs::path folder = sRoot / "bad-settings";
  fs::create_directories(folder);
  const fs::path good = folder / "good.txt", foreign = folder / "foreign.txt";
  // A project with its heading and no records, which is valid to start from.
  std::ofstream(good) << "osprane project 1\n";
  // The second line has the place of a record, but "zz" stands where its data should be, so the
  // project cannot be read.
  std::ofstream(foreign) << "osprane project 1\nzz " << sClip[0].string() << "\n";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    fs::path project;
  };
  // An unknown action, an unknown control, a choice beyond the list and an unreadable project all
  // fail while the dialog's work is done, with status 1. A "--snapshot" without its path and a
  // script with no action in it are usage errors, with status 2.
  const Case cases[] = {
      {{"--do", "jump okButton"}, 1, good},
      {{"--do", "click nothing; click okButton"}, 1, good},
      {{"--do", "pick exposure 99"}, 1, good},
      {{"--do", "click okButton"}, 1, foreign},
      {{"--do", "click okButton", "--snapshot"}, 2, good},
      {{"--do", "\f"}, 2, good},
  };
  for (const Case& c : cases) {
    // Read anew for each case, so that a change is blamed on the case that made it.
    const std::string before = ReadText(c.project);
    std::vector<std::string> arguments = {"settings", sClip[0].string(), "--project", c.project.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunResult run = Osprane(arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments[1];
    EXPECT_TRUE(run.err.starts_with("osprane: ")) << run.err;
    if (c.status == 1) {
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
    // In the second case a valid click on the OK button follows the bad action; the project must
    // stay unwritten there too.
    EXPECT_EQ(ReadText(c.project), before) << c.arguments[1];
  }
  // No temporary file may be left beside the project after the failures.
  EXPECT_FALSE(fs::exists(folder / "good.txt.tmp"));
}
