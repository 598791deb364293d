#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <ImporterAPI/VPixSuites.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExistingOutputs.h"
#include "ExportPipeline.h"
#include "FrameSource.h"
#include "HostFrame.h"
#include "ImageWriters.h"
#include "ExportOptions.h"
#include "Interrupt.h"
#include "MovieWriter.h"
#include "DailiesOptions.h"
#include "FrameRate.h"
#include "FrameStages.h"
#include "ProjectQueries.h"
#include "Progress.h"
#include "Project.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

// The first frame number of "A-B" or "A" with the last one; throws UsageError for any other text.
void ParseFrameRange(const std::string& range, ExportOptions& options) {
  const auto bad = [&range] {
    return UsageError{"--frames wants A-B or A with frame numbers from 0, not '" + range + "'"};
  };
  const auto dash = range.find('-');
  const auto first = WholeNumber(std::string_view(range).substr(0, dash), 0, 0xFFFFFFFF);
  const auto last =
      dash == std::string::npos ? first : WholeNumber(std::string_view(range).substr(dash + 1), 0, 0xFFFFFFFF);
  if (!first || !last) throw bad();
  if (*last < *first) throw UsageError{"--frames " + range + " is an empty range"};
  options.first = static_cast<std::uint32_t>(*first);
  options.last = static_cast<std::uint32_t>(*last);
}

Command ExportCommand(ExportOptions& o) {
  Command command{
      "export",
      "Decodes frames A to B (from 0; default all) into 16-bit pictures <DIR>/<frame file name>.<format>\n"
      "(default DIR: ./<name>_export; exr pictures hold scene-linear light), or, with --format prores or\n"
      "dnxhr, frames A to B into one QuickTime movie (default ./<name>.mov) with the clip's rate and the\n"
      "first frame's timecode. Ctrl-C, TERM or HUP stop after the picture being written, and leave no partial\n"
      "file; pictures or a movie already there are refused unless --overwrite.",
      {TextOperand("CLIP", "which clip?", o.clip)},
      {
          {"--frames", "A-B", "pictures of frames A to B, or of frame A alone (from 0; default all)",
           [&o](const std::string& value) { ParseFrameRange(value, o); }},
          SizeOption(o.half),
          {"--format", "png|tiff|exr|prores|dnxhr", "pictures (png, the default, tiff or exr) or a movie",
           [&o](const std::string& value) {
             if (!ImageFormatNamed(value) && !MovieCodecNamed(value)) {
               throw UsageError{"--format is png, tiff, exr, prores or dnxhr, not '" + value + "'"};
             }
             o.format = value;
           }},
          {"--profile", "P",
           "the movie's profile: ProRes proxy, lt, 422, hq (default), 4444; DNxHR lb, sq, hq (default), hqx, 444",
           [&o](const std::string& value) { o.profile = value; }},
          PathOption("--out", "PATH", "the pictures' folder, or the movie's file or folder (ending in /)", o.out),
          FlagOption("--overwrite", "replaces pictures or a movie already there (refused otherwise)", o.overwrite),
          SetOption(o.settings),
          ProjectOption(o.project),
          FlagOption("--async", "pictures through the importer's asynchronous requests, N frames ahead", o.async),
          InFlightOption(o.inFlight, "frames decoding ahead (default: one per core); pictures need --async"),
          {"--jobs", "N", "threads that import and write pictures (default: one per core)",
           [&o](const std::string& value) {
             const auto jobs = WholeNumber(value, 1, 9999);
             if (!jobs) throw UsageError{"--jobs wants a number of threads from 1, not '" + value + "'"};
             o.jobs = static_cast<unsigned>(*jobs);
           }},
          PluginsOption(o.plugins),
      }};
  for (Option& row : DailiesRows(o.dailies)) command.options.push_back(std::move(row));
  return command;
}

// The options of a picture export, checked; the clip is not opened yet.
void CheckPictureOptions(const ExportOptions& options, const GivenOptions& given) {
  if (given.contains("--profile")) throw UsageError{"export: --profile goes with a movie --format"};
  if (options.inFlight && !options.async) throw UsageError{"export: --in-flight goes with --async"};
  const ImageFormat format = *ImageFormatNamed(options.format);
  if (!ImageFormatAvailable(format)) {
    throw UsageError{"export: --format " + std::string(ImageFormatExtension(format)) +
                     " is not available in this build"};
  }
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
  ExportOptions options;
  const GivenOptions given = ParseCommandLine(ExportCommand(options), arguments);
  if (MovieCodecNamed(options.format)) {
    for (const char* pictures : {"--colorspace", "--async", "--jobs"}) {
      if (given.contains(pictures))
        throw UsageError{"export: unexpected argument '" + std::string(pictures) + "' for a movie"};
    }
    return ExportMovie(options);
  }
  CheckPictureOptions(options, given);
  const ImageFormat format = *ImageFormatNamed(options.format);
  (void)options.dailies.Stages(false, format == ImageFormat::kExr);
  const unsigned jobs = options.jobs.value_or(std::max(1u, std::thread::hardware_concurrency()));
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  ClipSession session(clip, options.plugins, StoredRecord(options.project, clip, options.plugins));
  // The record the host holds for the clip: edits go into it, as the settings dialog's would.
  for (const auto& assignment : options.settings) ApplySetting(session.Settings(), assignment);
  // Scene-linear light and looks come from the Log C development, whatever encoding the record asks for: its
  // exposure index, white balance and tint stay.
  const bool sceneLinear = format == ImageFormat::kExr;
  const StageOptions stageOptions = options.dailies.Stages(false, sceneLinear);
  if (sceneLinear || stageOptions.look) {
    ImporterAPI::WriteAt<std::uint32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("colorEncoding"),
                                        ImporterAPI::kColorEncodingLogC);
  }
  const int exposureIndex =
      ImporterAPI::ReadAt<std::int32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("exposureIndex"));
  const FrameStages stages(stageOptions, exposureIndex);
  const SceneGamut gamut = options.dailies.gamut.value_or(SceneGamut::kAlexaWideGamut);
  const std::optional<ExactRate> rate = ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
  const PictureSize full{static_cast<std::int32_t>(session.Info().width),
                         static_cast<std::int32_t>(session.Info().height)};
  // A proxy size comes from the half-size decode when that has the pixels.
  const bool half = options.half || stages.HalfSizeSuffices(full);

  const std::uint32_t frameCount = session.FrameCount();
  if (frameCount == 0) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frames");
  const FrameRange range =
      ResolveFrameRange(session, options.first, options.last, options.dailies.in, options.dailies.out);
  const std::uint32_t first = range.first;
  const std::uint32_t last = range.last;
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

  const std::vector<std::filesystem::path> files = FrameFiles(session);
  if (files.size() != frameCount) {
    throw ClipError("the importer lists " + std::to_string(files.size()) + " frame files for the " +
                    std::to_string(frameCount) + " frames of " + HostKit::PathText(session.Path()));
  }
  // Pictures already there are kept unless asked otherwise, found before the first frame is decoded.
  if (!options.overwrite) {
    std::vector<std::filesystem::path> existing;
    for (std::uint32_t frame = first; frame <= last; ++frame) {
      std::filesystem::path picture = out / PictureName(files[frame], format);
      if (std::filesystem::exists(picture, error)) existing.push_back(std::move(picture));
    }
    RefuseExistingOutputs(existing, "pictures");
  }

  // The asynchronous road asks for frames ahead and takes them from the frame cache; a frame that ends
  // without one is imported synchronously, with that import's error.
  // Without --async the frames are imported one by one wherever they are wanted.
  std::unique_ptr<FrameSource> frames;
  if (options.async) {
    frames = MakeAsyncFrameSource(session, half, first, last, options.inFlight.value_or(DefaultInFlight()));
    if (!frames) throw ClipError("the importer offers no asynchronous import for " + HostKit::PathText(session.Path()));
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
      if (!frames) return ImportFrame(session, half, frame);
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
      const BurnInFacts facts = FrameFacts(session, rate, frame);
      PictureTags tags;
      tags.clipName = displayName;
      tags.rate = rate;
      tags.exposureIndex = exposureIndex;
      tags.timecode = facts.timecode;
      const std::filesystem::path path = out / PictureName(files[frame], format);
      if (sceneLinear) {
        HalfPicture linear;
        stages.ToSceneLinear(picture->Pixels(), gamut, facts, linear);
        pictureWidth = static_cast<std::int32_t>(linear.width);
        pictureHeight = static_cast<std::int32_t>(linear.height);
        return WriteExrUncommitted(linear, gamut, tags, path);
      }
      StageBuffers buffers;
      const HostPixels pixels = stages.ToDisplay(picture->Pixels(), facts, buffers);
      pictureWidth = pixels.width;
      pictureHeight = pixels.height;
      const DisplayColour display = DescribeDisplayColour(session.Settings(), stages.Colour());
      tags.colourSpace = display.name;
      tags.chromaticities = display.chromaticities;
      return WriteImageUncommitted(format, ToRgb(pixels), path, tags);
    };
    // Ctrl-C lands between pictures: the one being named is kept, those made ahead are dropped with their
    // temporary files.
    const CommitPicture commit = [&](std::uint32_t, WrittenPicture& picture) {
      picture.Commit();
      progress.Update(++written);
      return !Interrupted();
    };
    try {
      interrupted = !RunExportPipeline(first, last, jobs, make, commit) && written < total;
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
    std::fprintf(stderr, "osprane: export cancelled; %u of %u pictures written to %s, no partial file left\n", written,
                 total, HostKit::PathText(out).c_str());
    return InterruptedStatus();
  }
  std::printf("exported %u frames (%d x %d, %s) to %s\n", written, width, height,
              std::string(ImageFormatExtension(format)).c_str(), HostKit::PathText(out).c_str());
  return 0;
}

}  // namespace osprane
