/*
 * Writes a synthetic clip as one .ari file per frame, each made of a header followed by packed
 * sensor codes. writeClip checks the options, then has makeFrameFile build each frame in memory
 * from makeHeader and recordSensorCodes before anything is written for it. The codes are computed
 * with gains taken from the same header that goes into the file, so picture and metadata agree.
 * Invalid options and failed writes are reported as exceptions.
 */
#include "ArriClipWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <ArriRawSDK/ColorScience.h>
#include <ArriRawSDK/SensorData.h>

namespace arimake {
namespace {

// Limits an image to 2^28 pixels, so its pixel count fits in 32 bits.
constexpr std::uint32_t kMaxSide = 16384;

// Packs two decimal digits per byte with the hours on top: 10:23:45:12 becomes 0x10234512. Each
// part must be below 100, or its tens no longer fit one decimal digit.
std::uint32_t toBcd(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds, std::uint32_t frames) {
  auto two = [](std::uint32_t v) { return ((v / 10) << 4) | (v % 10); };
  return (two(hours) << 24) | (two(minutes) << 16) | (two(seconds) << 8) | two(frames);
}

// The reverse for one byte: 0x45 gives 4 * 10 + 5 = 45.
std::uint32_t fromBcdByte(std::uint32_t b) { return (b >> 4) * 10 + (b & 0xF); }

}  // namespace

// The four numbers are width, height, active width and active height. Names must match exactly,
// and an unknown one gives nullopt. A new preset also has to be added to geometryPresetNames,
// which keeps its own list.
std::optional<Geometry> geometryPreset(std::string_view name) {
  if (name == "2880x1620") return Geometry{2880, 1620, 2880, 1620};
  if (name == "3424x2202-2880") return Geometry{3424, 2202, 2880, 1620};
  if (name == "3424x2202-3414") return Geometry{3424, 2202, 3414, 2198};
  if (name == "small") return Geometry{192, 108, 184, 100};
  return std::nullopt;
}

std::vector<std::string> geometryPresetNames() { return {"2880x1620", "3424x2202-2880", "3424x2202-3414", "small"}; }

// Returns the first problem found, or an empty string when the options can be used. The functions
// that build files throw on anything else.
std::string validateOptions(const ClipOptions& o) {
  const Geometry& g = o.geometry;
  if (g.width == 0 || g.height == 0 || g.width > kMaxSide || g.height > kMaxSide) {
    return "image size must be 1 to 16384 pixels each way";
  }
  if (g.width % 2 != 0 || g.height % 2 != 0) return "image width and height must be even";
  if (g.activeWidth == 0 || g.activeHeight == 0 || g.activeWidth > g.width || g.activeHeight > g.height) {
    return "active size must be positive and no larger than the image";
  }
  if (o.frameCount == 0) return "frame count must be at least 1";
  // Added in 64 bits so the sum cannot wrap. A sum of exactly 10000000 passes, because the last
  // frame number is then 9999999.
  if (static_cast<std::uint64_t>(o.firstFrameNumber) + o.frameCount > 10000000) {
    return "frame numbers must fit in 7 digits";
  }
  // The name is joined to the output folder, and a separator or drive colon could lead the path
  // out of it.
  if (o.clipName.empty() || o.clipName.find_first_of("/\\:") != std::string::npos) {
    return "clip name must be a plain file name prefix";
  }
  // Keeps the span between black and white at one code or more for recordSensorCodes.
  if (o.blackLevel >= ArriRaw::kSensorWhiteCode) return "black level must be below 4095";
  if (o.exposureIndex == 0) return "exposure index must be positive";
  if (o.cameraModel.size() >= ArriRawMeta::kCameraModelLength) return "camera model must be shorter than 64 characters";
  const std::uint32_t tc = o.startTimecode;
  // Splits the timecode into its eight digits. Only digits are checked, so 75 seconds passes;
  // frameTimecode keeps it for the first frame and carries it over into minutes from the second
  // on.
  const std::uint32_t digits[8] = {tc >> 28,         (tc >> 24) & 0xF, (tc >> 20) & 0xF, (tc >> 16) & 0xF,
                                   (tc >> 12) & 0xF, (tc >> 8) & 0xF,  (tc >> 4) & 0xF,  tc & 0xF};
  for (std::uint32_t d : digits) {
    if (d > 9) return "start timecode must be decimal digits";
  }
  return {};
}

std::string frameFileName(const ClipOptions& o, std::uint32_t index) {
  char number[16];
  std::snprintf(number, sizeof(number), "%07u", static_cast<unsigned>(o.firstFrameNumber + index));
  return o.clipName + "_" + number + ".ari";
}

std::uint32_t frameTimecode(const ClipOptions& o, std::uint32_t index) {
  // The rate is in thousandths of a frame per second and is rounded to a whole count: 23976 gives
  // 24. A rate below 500 gives 0, and the timecode then stands still.
  const std::uint32_t fps = (o.frameRate + 500) / 1000;
  // The first frame carries the start timecode exactly as given, even one a counter would not produce.
  if (fps == 0 || index == 0) return o.startTimecode;
  const std::uint32_t tc = o.startTimecode;
  // Converts to a running frame number, adds the index and splits it up again. From 10:00:00:23 at
  // 24 frames, index 1 gives 864024, which is 36001 seconds and 0 frames, or 10:00:01:00.
  std::uint64_t total =
      ((static_cast<std::uint64_t>(fromBcdByte(tc >> 24)) * 60 + fromBcdByte((tc >> 16) & 0xFF)) * 60 +
       fromBcdByte((tc >> 8) & 0xFF)) *
          fps +
      fromBcdByte(tc & 0xFF) + index;
  const std::uint32_t frames = static_cast<std::uint32_t>(total % fps);
  total /= fps;
  const std::uint32_t seconds = static_cast<std::uint32_t>(total % 60);
  total /= 60;
  const std::uint32_t minutes = static_cast<std::uint32_t>(total % 60);
  // Wraps at midnight, so the frame after 23:59:59:23 at 24 frames is 00:00:00:00.
  const std::uint32_t hours = static_cast<std::uint32_t>((total / 60) % 24);
  // Two digits cannot hold more than 99, so above 100 frames per second the later frames of a
  // second share 99.
  return toBcd(hours, minutes, seconds, std::min<std::uint32_t>(frames, 99));
}

ArriRawMeta::ArriFileHeaderV3 makeHeader(const ClipOptions& o, std::uint32_t index) {
  ArriRawMeta::ArriFileHeaderV3 h;
  // The struct is copied to the file byte for byte, so padding and fields not set below must be
  // zero for the output to be repeatable.
  std::memset(&h, 0, sizeof(h));
  std::memcpy(h.signature, "ARRI", 4);
  h.byteOrderMarker = ArriRawMeta::kByteOrderMarker;
  h.headerSize = ArriRawMeta::kHeaderSizeV3;
  h.headerVersion = o.headerVersion;
  h.imageFormatCode = ArriRawMeta::kImageFormatCode;
  h.imageWidth = o.geometry.width;
  h.imageHeight = o.geometry.height;
  h.activeImageWidth = o.geometry.activeWidth;
  h.activeImageHeight = o.geometry.activeHeight;
  h.imageDataSize = static_cast<std::uint32_t>(ArriRaw::packedSensorDataSize(o.geometry.width, o.geometry.height));
  h.whiteBalanceKelvin = o.whiteBalanceKelvin;
  h.greenTintFactor = o.greenTint;
  h.whiteBalanceApplied = o.whiteBalanceApplied ? 1 : 0;
  h.exposureIndex = o.exposureIndex;
  h.blackLevel = o.blackLevel;
  h.highlightDesaturation = o.highlightDesaturation ? 1 : 0;
  h.targetColorSpace = o.targetColorSpace;
  h.pixelAspectRatio = o.pixelAspectRatio;
  h.imageFlip = o.imageFlip;
  h.cameraHardwareRevision = o.cameraHardwareRevision;
  h.cameraFirmwareRevision = o.cameraFirmwareRevision;
  h.cameraSerialNumber = o.cameraSerialNumber;
  h.cameraId = o.cameraId;
  h.cameraIndex = o.cameraIndex;
  h.frameRate = o.frameRate;
  h.startTimecode = frameTimecode(o, index);
  h.timecodeFlags = o.dropFrame ? static_cast<std::int32_t>(0x80000000u) : 0;
  // At most one byte less than the field is copied, so the zero from the memset stays as
  // terminator.
  std::memcpy(h.cameraModel, o.cameraModel.data(), std::min(o.cameraModel.size(), sizeof(h.cameraModel) - 1));
  std::memcpy(h.timecodeUserBits, o.timecodeUserBits.data(), 8);
  return h;
}

std::vector<std::uint16_t> recordSensorCodes(const ClipOptions& o, std::uint32_t index) {
  const Geometry& g = o.geometry;
  const ArriRawMeta::ArriFileHeaderV3 header = makeHeader(o, index);
  // Taken from the finished header rather than from the options, so the codes match what the file
  // says about itself.
  const ArriRaw::Rgb gains = ArriRaw::recordingGains(header);
  const double black = o.blackLevel;
  const double range = ArriRaw::kSensorWhiteCode - black;
  const SceneLayout scene(g, index);
  std::vector<std::uint16_t> codes(static_cast<std::size_t>(g.width) * g.height);
  for (std::uint32_t y = 0; y < g.height; ++y) {
    for (std::uint32_t x = 0; x < g.width; ++x) {
      // Each photosite records a single colour, so one channel of the scene value is used per
      // pixel.
      const int c = static_cast<int>(ArriRaw::cfaColorAt(x, y));
      const double signal = scene.value(static_cast<int>(x), static_cast<int>(y))[c] * gains[c];
      // Signals outside 0 to 1 are clipped. With a black level of 256, a signal of 0.5 gives 256 +
      // 3839 * 0.5 = 2175.5, stored as 2176, and anything from 1 upward gives the white code.
      codes[static_cast<std::size_t>(y) * g.width + x] =
          static_cast<std::uint16_t>(std::lround(black + range * std::clamp(signal, 0.0, 1.0)));
    }
  }
  return codes;
}

std::vector<std::uint8_t> makeFrameFile(const ClipOptions& o, std::uint32_t index) {
  // Checked before the header is built, since the sizes computed there rely on valid dimensions.
  if (std::string problem = validateOptions(o); !problem.empty()) throw std::invalid_argument(problem);
  const ArriRawMeta::ArriFileHeaderV3 header = makeHeader(o, index);
  std::vector<std::uint8_t> file(sizeof(header) + header.imageDataSize);
  std::memcpy(file.data(), &header, sizeof(header));
  const std::vector<std::uint16_t> codes = recordSensorCodes(o, index);
  ArriRaw::ErrorValue e = ArriRaw::packSensorData(codes.data(), o.geometry.width, o.geometry.height,
                                                  file.data() + sizeof(header), header.imageDataSize);
  if (e.isError()) throw std::runtime_error(e.message());
  return file;
}

std::vector<std::filesystem::path> writeClip(const ClipOptions& o, const std::filesystem::path& folder,
                                             ProgressFunction progress, void* context) {
  // Checked here as well as for each frame, so bad options fail before the folder is created.
  if (std::string problem = validateOptions(o); !problem.empty()) throw std::invalid_argument(problem);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create folder " + folder.string() + ": " + ec.message());
  std::vector<std::filesystem::path> paths;
  for (std::uint32_t i = 0; i < o.frameCount; ++i) {
    const std::filesystem::path path = folder / frameFileName(o, i);
    std::filesystem::path temporary = path;
    temporary += ".partial";
    // Built before the temporary file is opened, so an exception from here leaves no partial file.
    const std::vector<std::uint8_t> file = makeFrameFile(o, i);
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      // Closing flushes the buffer, so a late write error shows in the stream state tested next.
      // It also releases the file before the rename.
      out.close();
      if (!out) {
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error("cannot write " + temporary.string());
      }
    }
    // The final name appears only once the data is complete. If a later frame fails, the frames
    // already renamed stay in the folder.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
      std::filesystem::remove(temporary, ec);
      throw std::runtime_error("cannot rename " + temporary.string() + " to " + path.string());
    }
    paths.push_back(path);
    // Called once the frame is in place, with the number finished so far, from 1 to frameCount. A
    // null function is allowed.
    if (progress != nullptr) progress(i + 1, o.frameCount, context);
  }
  return paths;
}

}  // namespace arimake
