// What the end-to-end tests of osprane share: the program run as a child process with its output captured,
// the pictures it writes read back, and a fixture clip with the in-process decode to set them against.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ArriClipWriter.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/SuiteRegistry.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/Suites.h>
#include <ImporterAPI/VPixSuites.h>
#include <TestSupport/ScratchFolder.h>

#include "HeldPicture.h"
#include "RunOsprane.h"

namespace ospranetest {

namespace fs = std::filesystem;

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint16_t> rgb;  // top-down
  const std::uint16_t* At(std::uint32_t x, std::uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
  double Mean() const {
    double sum = 0;
    for (auto v : rgb) sum += v;
    return rgb.empty() ? 0 : sum / rgb.size();
  }
};

// A 16-bit RGB TIFF's samples, with how they were compressed.
struct TiffPicture {
  Picture picture;
  std::uint16_t compression = 0;
  std::uint16_t predictor = 0;
};

TiffPicture ReadTiff(const fs::path& path);
// Reads the PNG samples exactly as stored, without the simplified API's colour handling.
Picture ReadPngRaw(const fs::path& path);

using osprane_test::Lines;
using osprane_test::Quoted;
using osprane_test::RunResult;

std::string ReadText(const fs::path& path);
// The block of `text` after the line `title`, as lines.
std::vector<std::string> RecordAfter(const std::string& text, const std::string& title);

using osprane_test::HeldPicture;

class OspraneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sScratch = std::make_unique<osptest::ScratchFolder>("osprane-test");
    sRoot = sScratch->Path();
    sOptions.clipName = "B002C007";
    sOptions.geometry = *arimake::geometryPreset("small");
    sOptions.frameCount = 3;
    sOptions.frameRate = 24000;
    sOptions.startTimecode = 0x10203004;
    sOptions.exposureIndex = 1280;
    sOptions.whiteBalanceKelvin = 4300;
    sClip = arimake::writeClip(sOptions, sRoot / "clip");
  }
  static void TearDownTestSuite() { sScratch.reset(); }

  // Runs the built program (the test runs in the build's bin folder) with stdout and stderr captured.
  // `shell`, when given, runs before the program in the same shell (limits, signal dispositions).
  static RunResult Osprane(const std::vector<std::string>& arguments, const std::string& shell = {}) {
    return osprane_test::Osprane(sRoot, arguments, shell);
  }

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
    const std::u16string path = BXT::MakeString(fs::absolute(sClip.front()).string());
    ImporterAPI::OpenFileRec open{};
    open.path = path.c_str();
    open.cacheId = 77;
    std::uint64_t fileReference = 0;
    EXPECT_EQ(plugin.OpenFile(fileReference, open), ImporterAPI::kResultNoError);
    auto info = std::make_unique<ImporterAPI::ClipInfoRec>();
    info->instance = open.instance;
    EXPECT_EQ(plugin.GetClipInfo(*info), ImporterAPI::kResultNoError);
    ImporterAPI::FrameFormatRec format{static_cast<std::int32_t>(info->width), static_cast<std::int32_t>(info->height),
                                       ImporterAPI::kDecoderPixelFormat};
    ImporterAPI::VPixHandle handle = nullptr;
    ImporterAPI::ImportImageRec request{};
    request.instance = open.instance;
    request.time = index * (ImporterAPI::kTicksPerSecond * 1000 / sOptions.frameRate);
    request.format = &format;
    request.outFrame = &handle;
    request.settings = info->settings;
    EXPECT_EQ(plugin.ImportImage(request), ImporterAPI::kResultNoError);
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
        const char* row = base + std::int64_t{rowBytes} * (picture.height - 1 - y);
        for (std::uint32_t x = 0; x < picture.width; ++x) {
          std::uint16_t bgrx[4];
          std::memcpy(bgrx, row + 8 * x, 8);
          for (int c : {2, 1, 0}) {
            picture.rgb.push_back(
                static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, (bgrx[c] * 65535u + 16384u) / 32768u)));
          }
        }
      }
      vpix->ReleaseBuffer(handle);
    }
    EXPECT_EQ(plugin.CloseFile(fileReference, open.instance), ImporterAPI::kResultNoError);
    HostKit::HostMemoryFunctions()->dispose(info->settings);
    return picture;
  }

  // The suite's folder, and its path.
  static inline std::unique_ptr<osptest::ScratchFolder> sScratch;
  static inline fs::path sRoot;
  static inline arimake::ClipOptions sOptions;
  static inline std::vector<fs::path> sClip;
};

}  // namespace ospranetest
