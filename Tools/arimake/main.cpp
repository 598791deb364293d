// arimake: writes an ARRIRAW clip of the test scene. Run with --help for the options.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The Windows C runtime spells these two functions with a leading underscore; the macros let run()
// use one name on both platforms.
#define ARIMAKE_ISATTY _isatty
#define ARIMAKE_FILENO _fileno
#else
#include <unistd.h>
#define ARIMAKE_ISATTY isatty
#define ARIMAKE_FILENO fileno
#endif

#include "ArriClipWriter.h"

namespace {

// Exit status for a bad command line. Other failures end with 1, success with 0.
constexpr int kUsageError = 2;

// Marks errors the user can cure by changing the command line. It derives from std::exception, so
// main must catch it before the general handler or the exit status would become 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The defaults in brackets are typed by hand and must follow those of ClipOptions. The geometry
// names are repeated in the "unknown geometry" message in run().
const char* kHelp =
    "usage: arimake --out FOLDER [options]\n"
    "  --name TEXT                 clip name, prefix of the frame files (A001C002)\n"
    "  --geometry NAME             2880x1620 | 3424x2202-2880 | 3424x2202-3414 | small (2880x1620)\n"
    "  --size WxH                  image size (overrides --geometry)\n"
    "  --active WxH                active image size (defaults to the image size with --size)\n"
    "  --frames N                  frame count (1)\n"
    "  --first N                   number of the first frame file (0)\n"
    "  --rate N                    frame rate in thousandths of a frame per second (25000)\n"
    "  --timecode HH:MM:SS:FF      start timecode (01:00:00:00); ';' separators also set --drop-frame\n"
    "  --drop-frame                mark the timecode as drop-frame\n"
    "  --header-version N          (3)\n"
    "  --kelvin N                  recorded white balance (5600)\n"
    "  --tint F                    recorded green-magenta tint (0)\n"
    "  --ei N                      recorded exposure index (800)\n"
    "  --black N                   black level, 12-bit code (256)\n"
    "  --target-color-space N      0 Rec 709, 1 ITU P3, 2 ARRI film colour (1)\n"
    "  --pixel-aspect F            pixel aspect ratio correction (1.0)\n"
    "  --flip N                    0 none, 1 horizontal, 2 vertical, 3 both (0)\n"
    "  --highlight-desaturation    set the highlight desaturation flag\n"
    "  --wb-applied                set the white-balance-applied flag (the data is then balanced)\n"
    "  --hardware-revision N       camera hardware revision\n"
    "  --firmware-revision N       camera firmware revision\n"
    "  --serial N                  camera serial number\n"
    "  --camera-id N               camera ID\n"
    "  --camera-index N            camera index\n"
    "  --user-bits HEX             the 8 bytes stored with the timecode, as 16 hex digits\n"
    "  --model TEXT                camera model (ALEXA)\n";

std::uint32_t parseUnsigned(const std::string& option, const std::string& text) {
  // strtoull accepts a minus sign and wraps the result around, so a leading one is refused
  // beforehand.
  if (text.empty() || text[0] == '-')
    throw UsageError(option + " needs a non-negative whole number, not '" + text + "'");
  // strtoull sets errno on overflow but never clears it, so a stale value would look like a
  // failure.
  errno = 0;
  char* end = nullptr;
  // Base 0 reads the prefix: "0x0301" is hexadecimal, 769, and "010" is octal, 8.
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // Refuses, in turn, overflow of 64 bits, text without digits, trailing characters as in "25fps",
  // and values that the 32-bit result would cut off.
  if (errno != 0 || end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull) {
    throw UsageError(option + " needs a whole number up to 4294967295, not '" + text + "'");
  }
  return static_cast<std::uint32_t>(v);
}

float parseFloat(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0')
    throw UsageError(option + " needs a number, not '" + text + "'");
  return v;
}

// Splits at the first 'x', so the width has to be written without a 0x prefix. An empty half, as
// in "2880x", is refused by parseUnsigned. If the height fails, w has already been changed, which
// does no harm because the exception ends the run.
void parseSize(const std::string& option, const std::string& text, std::uint32_t& w, std::uint32_t& h) {
  const auto x = text.find('x');
  if (x == std::string::npos) throw UsageError(option + " needs WIDTHxHEIGHT, not '" + text + "'");
  w = parseUnsigned(option, text.substr(0, x));
  h = parseUnsigned(option, text.substr(x + 1));
}

std::uint32_t parseTimecode(const std::string& text, bool& dropFrame) {
  unsigned v[4];
  char s[3];
  int used = 0;
  // %n stores how many characters were consumed and is not counted in the result, so 7 means four
  // numbers and three separators. Comparing it with the text length refuses trailing characters.
  // The frame field is limited only to the two digits it can hold, not to the frame rate.
  if (std::sscanf(text.c_str(), "%2u%c%2u%c%2u%c%2u%n", &v[0], &s[0], &v[1], &s[1], &v[2], &s[2], &v[3], &used) != 7 ||
      used != static_cast<int>(text.size()) || v[0] > 23 || v[1] > 59 || v[2] > 59 || v[3] > 99) {
    throw UsageError("--timecode needs HH:MM:SS:FF, not '" + text + "'");
  }
  // A single ';' is enough to set the flag. A ':' leaves it alone, so an earlier --drop-frame
  // stays in force.
  for (char c : s) {
    if (c == ';')
      dropFrame = true;
    else if (c != ':')
      throw UsageError("--timecode needs ':' or ';' between its fields, not '" + text + "'");
  }
  // Packs a number below 100 into two BCD digits, so 10:20:30:12 becomes 0x10203012, which reads
  // like the timecode itself.
  auto two = [](unsigned n) { return ((n / 10) << 4) | (n % 10); };
  return (two(v[0]) << 24) | (two(v[1]) << 16) | (two(v[2]) << 8) | two(v[3]);
}

std::array<std::uint8_t, 8> parseUserBits(const std::string& text) {
  std::array<std::uint8_t, 8> bytes{};
  if (text.size() != 16) throw UsageError("--user-bits needs 16 hex digits, not '" + text + "'");
  for (int i = 0; i < 8; ++i) {
    // Each pair is copied out so that strtoul stops after two digits. The bytes keep the order of
    // the text: the first pair goes to bytes[0].
    const std::string pair = text.substr(static_cast<std::size_t>(i) * 2, 2);
    char* end = nullptr;
    const unsigned long b = std::strtoul(pair.c_str(), &end, 16);
    // strtoul would accept a sign, so "+5" needs its own test. A non-hex character stops the
    // conversion early and leaves *end non-zero.
    if (*end != '\0' || pair[0] == '-' || pair[0] == '+')
      throw UsageError("--user-bits needs hex digits, not '" + text + "'");
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
  }
  return bytes;
}

// The carriage return rewrites one line in place, and the newline comes only with the last frame.
// Without a newline stderr may hold the text back, hence the flush.
void showProgress(std::uint32_t written, std::uint32_t total, void*) {
  std::fprintf(stderr, "\rarimake: frame %u of %u", static_cast<unsigned>(written), static_cast<unsigned>(total));
  if (written == total) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

// Reads the arguments from left to right into the options, then makes the checks that depend on
// several of them, and only then writes. A repeated option keeps its last value.
int run(int argc, char** argv) {
  arimake::ClipOptions o;
  std::string out;
  bool sizeGiven = false, activeGiven = false;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i onto it, so the loop's own increment steps past it. The
    // text is taken as it stands, even when it looks like an option: "--name --out" sets the name
    // to "--out". The reference a still names the option afterwards, because args isn't modified.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    // Help ends the run at once, before --out is required; a bad option further left is still
    // reported first.
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--out")
      out = value();
    else if (a == "--name")
      o.clipName = value();
    else if (a == "--geometry") {
      const std::string& name = value();
      const auto g = arimake::geometryPreset(name);
      if (!g) throw UsageError("unknown geometry '" + name + "' (2880x1620, 3424x2202-2880, 3424x2202-3414, small)");
      o.geometry = *g;
    } else if (a == "--size") {
      parseSize(a, value(), o.geometry.width, o.geometry.height);
      sizeGiven = true;
    } else if (a == "--active") {
      parseSize(a, value(), o.geometry.activeWidth, o.geometry.activeHeight);
      activeGiven = true;
    } else if (a == "--frames")
      o.frameCount = parseUnsigned(a, value());
    else if (a == "--first")
      o.firstFrameNumber = parseUnsigned(a, value());
    else if (a == "--rate")
      o.frameRate = parseUnsigned(a, value());
    else if (a == "--timecode")
      o.startTimecode = parseTimecode(value(), o.dropFrame);
    else if (a == "--drop-frame")
      o.dropFrame = true;
    else if (a == "--header-version")
      o.headerVersion = parseUnsigned(a, value());
    else if (a == "--kelvin")
      o.whiteBalanceKelvin = parseUnsigned(a, value());
    else if (a == "--tint")
      o.greenTint = parseFloat(a, value());
    else if (a == "--ei")
      o.exposureIndex = parseUnsigned(a, value());
    else if (a == "--black")
      o.blackLevel = parseUnsigned(a, value());
    else if (a == "--target-color-space")
      o.targetColorSpace = parseUnsigned(a, value());
    else if (a == "--pixel-aspect")
      o.pixelAspectRatio = parseFloat(a, value());
    else if (a == "--flip")
      o.imageFlip = parseUnsigned(a, value());
    else if (a == "--highlight-desaturation")
      o.highlightDesaturation = true;
    else if (a == "--wb-applied")
      o.whiteBalanceApplied = true;
    else if (a == "--hardware-revision")
      o.cameraHardwareRevision = parseUnsigned(a, value());
    else if (a == "--firmware-revision")
      o.cameraFirmwareRevision = parseUnsigned(a, value());
    else if (a == "--serial")
      o.cameraSerialNumber = parseUnsigned(a, value());
    else if (a == "--camera-id")
      o.cameraId = parseUnsigned(a, value());
    else if (a == "--camera-index")
      o.cameraIndex = parseUnsigned(a, value());
    else if (a == "--user-bits")
      o.timecodeUserBits = parseUserBits(value());
    else if (a == "--model")
      o.cameraModel = value();
    else
      throw UsageError("unknown option '" + a + "' (see --help)");
  }
  if (out.empty()) throw UsageError("--out FOLDER is required (see --help)");
  // Must wait until all arguments are read, as --active may come before or after --size. With
  // "--size 1920x1080" alone, the active area would otherwise stay at 2880×1620.
  if (sizeGiven && !activeGiven) {
    o.geometry.activeWidth = o.geometry.width;
    o.geometry.activeHeight = o.geometry.height;
  }
  // A refused combination counts as a usage error and ends the run before any file is written.
  if (std::string problem = arimake::validateOptions(o); !problem.empty()) throw UsageError(problem);
  const bool terminal = ARIMAKE_ISATTY(ARIMAKE_FILENO(stderr)) != 0;
  // Progress is shown only on a terminal and for more than one frame, so redirected output gets no
  // carriage returns.
  arimake::writeClip(o, out, terminal && o.frameCount > 1 ? showProgress : nullptr, nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "arimake: %s\n", e.what());
    return kUsageError;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arimake: %s\n", e.what());
    return 1;
  }
}
