// Writes ARRIRAW clips: folders of numbered frame files whose pictures are the test scene recorded through the
// camera model of ArriRawSDK/ColorScience.h, so that developing a frame with its recorded settings gives the
// scene back. Used by the arimake program and, in-process, by tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ArriRawSDK/ArriFileHeader.h>

#include "TestScene.h"

namespace arimake {

struct ClipOptions {
  std::string clipName = "A001C002";  // frame files are <clipName>_<7-digit frame number>.ari
  Geometry geometry;
  std::uint32_t frameCount = 1;
  std::uint32_t firstFrameNumber = 0;
  std::uint32_t frameRate = 25000;           // thousandths of a frame per second
  std::uint32_t startTimecode = 0x01000000;  // BCD hhmmssff of the first frame
  bool dropFrame = false;
  std::uint32_t headerVersion = 3;
  std::uint32_t whiteBalanceKelvin = 5600;
  float greenTint = 0.0f;
  std::uint32_t exposureIndex = 800;
  std::uint32_t blackLevel = 256;
  std::uint32_t targetColorSpace = 1;
  float pixelAspectRatio = 1.0f;
  std::uint32_t imageFlip = 0;
  bool highlightDesaturation = false;
  bool whiteBalanceApplied = false;
  std::uint32_t cameraHardwareRevision = 0x0301;
  std::uint32_t cameraFirmwareRevision = 0x000B0002;
  std::uint32_t cameraSerialNumber = 4711;
  std::uint32_t cameraId = 0x41;
  std::uint32_t cameraIndex = 1;
  std::array<std::uint8_t, 8> timecodeUserBits{};
  std::string cameraModel = "ALEXA";
};

// Named geometries: "2880x1620" (all active), "3424x2202-2880" (active 2880×1620), "3424x2202-3414" (active
// 3414×2198) and "small" (192×108, active 184×100, for tests).
std::optional<Geometry> geometryPreset(std::string_view name);
std::vector<std::string> geometryPresetNames();

// Checks the options; empty when they can be written, else one line saying what is wrong.
std::string validateOptions(const ClipOptions& options);

// File name of frame `index` (0-based within the clip).
std::string frameFileName(const ClipOptions& options, std::uint32_t index);
// Start timecode of frame `index`: the first frame's timecode advanced by `index` frames at the clip's rate.
std::uint32_t frameTimecode(const ClipOptions& options, std::uint32_t index);

ArriRawMeta::ArriFileHeaderV3 makeHeader(const ClipOptions& options, std::uint32_t index);
// The 12-bit sensor codes of frame `index`, row by row: the scene through the camera model.
std::vector<std::uint16_t> recordSensorCodes(const ClipOptions& options, std::uint32_t index);
// A whole frame file.
std::vector<std::uint8_t> makeFrameFile(const ClipOptions& options, std::uint32_t index);

// Called after each frame written, with the number written so far and the total.
using ProgressFunction = void (*)(std::uint32_t written, std::uint32_t total, void* context);

// Writes the clip into `folder` (created when missing) and returns the frame files' paths in order. Each file is
// written under a temporary name and renamed when complete. Throws std::runtime_error (or
// std::invalid_argument for bad options) saying what failed.
std::vector<std::filesystem::path> writeClip(const ClipOptions& options, const std::filesystem::path& folder,
                                             ProgressFunction progress = nullptr, void* context = nullptr);

}  // namespace arimake
