#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <ImporterAPI/VPixSuites.h>

#include "ClipSession.h"
#include "Commands.h"
#include "ExportPipeline.h"
#include "FrameSource.h"
#include "HostFrame.h"
#include "ImageWriters.h"
#include "Interrupt.h"
#include "MovieExport.h"
#include "PictureColour.h"
#include "FrameRate.h"
#include "Timecodes.h"
#include "ProjectQueries.h"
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
  bool async = false;
  std::optional<std::uint32_t> inFlight;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  SceneGamut gamut = SceneGamut::kAlexaWideGamut;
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
    } else if (argument == "--jobs" && hasValue) {
      const std::string jobs = arguments[++i];
      const auto value = jobs.find_first_not_of("0123456789") == std::string::npos && !jobs.empty() && jobs.size() < 5
                             ? std::stoul(jobs)
                             : 0;
      if (value == 0) throw UsageError{"export: --jobs wants a number of threads from 1, not '" + jobs + "'"};
      options.jobs = static_cast<unsigned>(value);
    } else if (argument == "--plugins" && hasValue) {
      options.plugins = HostKit::Utf8Path(arguments[++i]);
    } else if (argument == "--project" && hasValue) {
      options.project = HostKit::Utf8Path(arguments[++i]);
    } else if (argument == "--colorspace" && hasValue) {
      const std::string name = arguments[++i];
      if (name != "awg" && name != "aces") throw UsageError{"export: --colorspace is awg or aces, not '" + name + "'"};
      options.gamut = name == "aces" ? SceneGamut::kAces : SceneGamut::kAlexaWideGamut;
    } else if (argument == "--async") {
      options.async = true;
    } else if (argument == "--in-flight" && hasValue) {
      options.inFlight = ParseInFlight(arguments[++i], "export");
    } else if (options.clip.empty() && !argument.starts_with("--")) {
      options.clip = argument;
    } else {
      throw UsageError{"export: unexpected argument '" + argument + "'"};
    }
  }
  if (options.clip.empty()) throw UsageError{"export: which clip?"};
  if (options.inFlight && !options.async) throw UsageError{"export: --in-flight goes with --async"};
  if (!ImageFormatAvailable(options.format)) {
    throw UsageError{"export: --format " + std::string(ImageFormatExtension(options.format)) +
                     " is not available in this build"};
  }
  // Bad settings are found before the clip is opened.
  unsigned char scratch[ImporterAPI::kSourceSettingsRecordSize] = {};
  for (const auto& assignment : options.settings) ApplySetting(scratch, assignment);
  return options;
}

// A picture takes the name of the frame file it came from, so that a gap in the clip's numbering cannot
// give a picture another frame's name.
std::filesystem::path PictureName(const std::filesystem::path& frameFile, ImageFormat format) {
  std::filesystem::path name = frameFile.filename();
  name.replace_extension(HostKit::Utf8Path(std::string(ImageFormatExtension(format))));
  return name;
}

}  // namespace

int Export(const Arguments& arguments) {
  if (IsMovieExport(arguments)) return ExportMovie(arguments);
  const ExportOptions options = ParseOptions(arguments);
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  ClipSession session(clip, options.plugins, StoredRecord(options.project, clip, options.plugins));
  // The record the host holds for the clip: edits go into it, as the settings dialog's would.
  for (const auto& assignment : options.settings) ApplySetting(session.Settings(), assignment);
  // Scene-linear light comes from the Log C development, whatever encoding the record asks for: its exposure
  // index, white balance and tint stay.
  const bool sceneLinear = options.format == ImageFormat::kExr;
  if (sceneLinear) {
    ImporterAPI::WriteAt<std::uint32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("colorEncoding"),
                                        ImporterAPI::kColorEncodingLogC);
  }
  const int exposureIndex =
      ImporterAPI::ReadAt<std::int32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("exposureIndex"));
  const PictureColour colour(std::nullopt, exposureIndex);
  const std::optional<ExactRate> rate = ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
  const std::string startTimecode = session.StartTimecode();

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

  // The asynchronous road asks for frames ahead and takes them from the frame cache; a frame that ends
  // without one is imported synchronously, with that import's error.
  // Without --async the frames are imported one by one wherever they are wanted.
  std::unique_ptr<FrameSource> frames;
  if (options.async) {
    frames = MakeAsyncFrameSource(session, options.half, first, last, options.inFlight.value_or(DefaultInFlight()));
    if (!frames) throw ClipError("the importer offers no asynchronous import for " + HostKit::PathText(session.Path()));
  }

  const std::vector<std::filesystem::path> files = FrameFiles(session);
  if (files.size() != frameCount) {
    throw ClipError("the importer lists " + std::to_string(files.size()) + " frame files for the " +
                    std::to_string(frameCount) + " frames of " + HostKit::PathText(session.Path()));
  }

  const std::uint32_t total = last - first + 1;
  std::uint32_t written = 0;
  std::int32_t width = 0, height = 0;
  bool interrupted = false;
  {
    const InterruptGuard guard;
    Progress progress("export", total);
    progress.Update(0);
    // Frames are imported and their pictures written on several threads at once; each picture takes its name
    // in frame order once it is complete, and the bar counts the named ones. The synchronous import serves
    // any frame on any thread; the asynchronous source hands its frames out in order, so each thread waits
    // for its frame's turn there and converts and writes side by side with the others.
    std::mutex sourceMutex;
    std::condition_variable sourceTurn;
    std::uint32_t sourceNext = first;
    const auto nextFrame = [&](std::uint32_t frame) -> std::unique_ptr<HostFrame> {
      if (!frames) return ImportFrame(session, options.half, frame);
      std::unique_lock lock(sourceMutex);
      sourceTurn.wait(lock, [&] { return sourceNext == frame; });
      const auto passTurn = [&] {
        ++sourceNext;
        sourceTurn.notify_all();
      };
      try {
        std::unique_ptr<HostFrame> picture = frames->Next();
        passTurn();
        return picture;
      } catch (...) {
        passTurn();
        throw;
      }
    };
    std::atomic<std::int32_t> pictureWidth{0}, pictureHeight{0};
    const MakePicture make = [&](std::uint32_t frame) {
      const std::unique_ptr<HostFrame> picture = nextFrame(frame);
      pictureWidth = picture->Width();
      pictureHeight = picture->Height();
      PictureTags tags;
      tags.clipName = displayName;
      tags.rate = rate;
      tags.exposureIndex = exposureIndex;
      if (rate) tags.timecode = TimecodeAfter(startTimecode, *rate, frame);
      const std::filesystem::path path = out / PictureName(files[frame], options.format);
      if (sceneLinear) {
        HalfPicture linear;
        colour.ToSceneLinear(picture->Pixels(), options.gamut, linear);
        return WriteExrUncommitted(linear, options.gamut, tags, path);
      }
      const DisplayColour display = DescribeDisplayColour(session.Settings(), colour);
      tags.colourSpace = display.name;
      tags.chromaticities = display.chromaticities;
      return WriteImageUncommitted(options.format, picture->ToRgb(), path, tags);
    };
    // Ctrl-C lands between pictures: the one being named is kept, those made ahead are dropped with their
    // temporary files.
    const CommitPicture commit = [&](std::uint32_t, WrittenPicture& picture) {
      picture.Commit();
      progress.Update(++written);
      return !Interrupted();
    };
    try {
      interrupted = !RunExportPipeline(first, last, options.jobs, make, commit) && written < total;
    } catch (const ClipError& error) {
      throw ClipError(std::string(error.what()) + "; " + std::to_string(written) + " pictures written to " +
                      HostKit::PathText(out));
    }
    width = pictureWidth;
    height = pictureHeight;
    // The asynchronous importer drops what is still queued and waits for what is under way (2, then 4).
    frames.reset();
  }
  if (interrupted) {
    std::fprintf(stderr, "osprane: export cancelled; %u of %u pictures written to %s, no partial file left\n",
                 written, total, HostKit::PathText(out).c_str());
    return kInterruptedStatus;
  }
  std::printf("exported %u frames (%d x %d, %s) to %s\n", written, width, height,
              std::string(ImageFormatExtension(options.format)).c_str(), HostKit::PathText(out).c_str());
  return 0;
}

}  // namespace osprane
