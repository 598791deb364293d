#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <HostKit/Plugin.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <ImporterAPI/VPixSuites.h>

#include "ClipSession.h"
#include "Commands.h"
#include "HostFrame.h"
#include "ImageWriters.h"
#include "MovieExport.h"
#include "Progress.h"
#include "Project.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

struct ExportOptions {
  std::string clip;
  std::optional<std::uint32_t> first, last;
  bool half = false;
  ImageFormat format = ImageFormat::kPng;
  std::optional<std::filesystem::path> out;
  std::vector<std::string> settings;
  std::optional<std::filesystem::path> project;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

std::uint32_t ParseFrameNumber(const std::string& text, const std::string& range) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull) {
    throw UsageError{"export: --frames wants A-B or A with frame numbers from 0, not '" + range + "'"};
  }
  return static_cast<std::uint32_t>(value);
}

ExportOptions ParseOptions(const Arguments& arguments) {
  ExportOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--frames" && hasValue) {
      const std::string range = arguments[++i];
      const auto dash = range.find('-');
      options.first = ParseFrameNumber(range.substr(0, dash), range);
      options.last = dash == std::string::npos ? *options.first : ParseFrameNumber(range.substr(dash + 1), range);
      if (*options.last < *options.first) throw UsageError{"export: --frames " + range + " is an empty range"};
    } else if (argument == "--size" && hasValue) {
      const std::string size = arguments[++i];
      if (size != "full" && size != "half") throw UsageError{"export: --size is full or half, not '" + size + "'"};
      options.half = size == "half";
    } else if (argument == "--format" && hasValue) {
      const std::string name = arguments[++i];
      const auto format = ImageFormatNamed(name);
      if (!format) throw UsageError{"export: --format is png, tiff or exr, not '" + name + "'"};
      options.format = *format;
    } else if (argument == "--out" && hasValue) {
      options.out = HostKit::Utf8Path(arguments[++i]);
    } else if (argument == "--set" && hasValue) {
      options.settings.push_back(arguments[++i]);
    } else if (argument == "--plugins" && hasValue) {
      options.plugins = HostKit::Utf8Path(arguments[++i]);
    } else if (argument == "--project" && hasValue) {
      options.project = HostKit::Utf8Path(arguments[++i]);
    } else if (options.clip.empty() && !argument.starts_with("--")) {
      options.clip = argument;
    } else {
      throw UsageError{"export: unexpected argument '" + argument + "'"};
    }
  }
  if (options.clip.empty()) throw UsageError{"export: which clip?"};
  if (!ImageFormatAvailable(options.format)) {
    throw UsageError{"export: --format " + std::string(ImageFormatExtension(options.format)) +
                     " is not available in this build"};
  }
  // Bad settings are found before the clip is opened.
  unsigned char scratch[ImporterAPI::kSourceSettingsRecordSize] = {};
  for (const auto& assignment : options.settings) ApplySetting(scratch, assignment);
  return options;
}

std::string FrameFileName(const std::string& displayName, std::uint32_t frame, ImageFormat format) {
  char number[16];
  std::snprintf(number, sizeof(number), "%07u", frame);
  return displayName + "_" + number + "." + std::string(ImageFormatExtension(format));
}

}  // namespace

int Export(const Arguments& arguments) {
  if (IsMovieExport(arguments)) return ExportMovie(arguments);
  const ExportOptions options = ParseOptions(arguments);
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  ClipSession session(clip, options.plugins, StoredRecord(options.project, clip, options.plugins));
  // The record the host holds for the clip: edits go into it, as the settings dialog's would.
  for (const auto& assignment : options.settings) ApplySetting(session.Settings(), assignment);

  const std::uint32_t frameCount = session.FrameCount();
  if (frameCount == 0) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frames");
  const std::uint32_t first = options.first.value_or(0);
  const std::uint32_t last = options.last.value_or(frameCount - 1);
  if (last >= frameCount) {
    throw UsageError{"export: the clip has frames 0-" + std::to_string(frameCount - 1) + ", not " +
                     std::to_string(first) + "-" + std::to_string(last)};
  }
  const std::int64_t ticksPerFrame = session.TicksPerFrame();
  // Without a rate every time is the first frame's.
  if (ticksPerFrame == 0 && last > 0) {
    throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frame rate: only frame 0 can be read");
  }

  const std::string displayName = session.DisplayName();
  const std::filesystem::path out =
      options.out.value_or(std::filesystem::current_path() / HostKit::Utf8Path(displayName + "_export"));
  std::error_code error;
  std::filesystem::create_directories(out, error);
  if (!std::filesystem::is_directory(out)) throw ClipError("cannot create the folder " + HostKit::PathText(out));

  ImporterAPI::FrameFormatRec format{};
  format.width = static_cast<std::int32_t>(session.Info().width / (options.half ? 2 : 1));
  format.height = static_cast<std::int32_t>(session.Info().height / (options.half ? 2 : 1));
  format.pixelFormat = ImporterAPI::kDecoderPixelFormat;

  const std::uint32_t total = last - first + 1;
  std::uint32_t written = 0;
  {
    Progress progress("export", total);
    progress.Update(0);
    for (std::uint32_t frame = first; frame <= last; ++frame) {
      ImporterAPI::VPixHandle handle = nullptr;
      ImporterAPI::ImportImageRec request{};
      request.instance = session.Instance();
      request.time = static_cast<std::int64_t>(frame) * ticksPerFrame;
      request.format = &format;
      request.outFrame = &handle;
      request.settings = session.Settings();
      const ImporterAPI::Result result = session.Plugin().ImportImage(request);
      const HostFrame picture(result == ImporterAPI::kResultNoError ? handle : nullptr);
      if (result != ImporterAPI::kResultNoError || handle == nullptr) {
        throw ClipError("frame " + std::to_string(frame) + " of " + HostKit::PathText(session.Path()) +
                        " cannot be imported (result " + std::to_string(result) + "); " + std::to_string(written) +
                        " pictures written to " + HostKit::PathText(out));
      }
      WriteImage(options.format, picture.ToRgb(), out / HostKit::Utf8Path(FrameFileName(displayName, frame, options.format)));
      ++written;
      progress.Update(written);
    }
  }
  std::printf("exported %u frames (%d x %d, %s) to %s\n", written, format.width, format.height,
              std::string(ImageFormatExtension(options.format)).c_str(), HostKit::PathText(out).c_str());
  return 0;
}

}  // namespace osprane
