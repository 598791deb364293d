#include "MovieExport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "ExportOptions.h"
#include "Project.h"
#include "FrameRate.h"
#include "FrameSource.h"
#include "Interrupt.h"
#include "MovieWriter.h"
#include "Progress.h"
#include "SettingsEdit.h"

namespace osprane {
namespace {

// The importer's timecode text ("01:00:00:00", or "01;00;00;00" for drop-frame) as a movie's timecode
// track takes it ("01:00:00;00"); empty, with a warning, when the movie cannot carry it.
std::string MovieTimecode(const std::string& text, const ExactRate& rate) {
  unsigned hours = 0, minutes = 0, seconds = 0, frames = 0;
  char separator = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%u%c%u%*c%u%*c%u%n", &hours, &separator, &minutes, &seconds, &frames, &used) != 5 ||
      static_cast<std::size_t>(used) != text.size()) {
    if (!text.empty()) std::fprintf(stderr, "osprane: warning: the timecode '%s' is not readable; the movie has none\n", text.c_str());
    return {};
  }
  const double perSecond = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
  const auto framesPerSecond = static_cast<unsigned>(perSecond + 0.5);
  bool dropFrame = separator == ';';
  if (minutes > 59 || seconds > 59 || frames >= framesPerSecond || hours > 99) {
    std::fprintf(stderr, "osprane: warning: the timecode %s is not a time at %u frames per second; the movie has none\n",
                 text.c_str(), framesPerSecond);
    return {};
  }
  // Drop-frame counting exists only for the 1000/1001 rates of 30 and its multiples.
  if (dropFrame && !(rate.denominator == 1001 && rate.numerator % 30000 == 0)) {
    std::fprintf(stderr, "osprane: warning: drop-frame timecode at %lld/%lld frames per second is written as non-drop\n",
                 static_cast<long long>(rate.numerator), static_cast<long long>(rate.denominator));
    dropFrame = false;
  }
  char movie[32];
  std::snprintf(movie, sizeof(movie), "%02u:%02u:%02u%c%02u", hours, minutes, seconds, dropFrame ? ';' : ':', frames);
  return movie;
}

void DescribeColour(const unsigned char* settings, MovieFormat& format) {
  const auto encoding = ImporterAPI::ReadAt<std::uint32_t>(settings, 4);
  const auto exposureIndex = ImporterAPI::ReadAt<std::int32_t>(settings, 12);
  const std::string_view name = ColorEncodingName(encoding);
  format.colour = encoding == ImporterAPI::kColorEncodingRec709 ? MovieColour::kRec709 : MovieColour::kLogC;
  format.metadata["colour_encoding"] = name.empty() ? "unnamed (" + std::to_string(encoding) + ")" : std::string(name);
  if (encoding == ImporterAPI::kColorEncodingRec709) {
    format.metadata["colour_primaries"] = "ITU-R BT.709";
    format.metadata["transfer_characteristics"] = "ITU-R BT.709";
  } else if (encoding == ImporterAPI::kColorEncodingLogC) {
    format.metadata["colour_primaries"] = "ARRI Wide Gamut 3";
    format.metadata["transfer_characteristics"] = "ARRI Log C3, exposure index " + std::to_string(exposureIndex);
  }
}

}  // namespace

bool WriteMovieFrames(FrameSource& frames, MovieWriter& movie, std::uint32_t count,
                      const std::function<void(std::uint32_t)>& onFrame, double& waitSeconds) {
  for (std::uint32_t frame = 0; frame < count; ++frame) {
    if (Interrupted()) return false;
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<HostFrame> picture = frames.Next();
    waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    movie.Write(picture->Pixels());
    onFrame(frame + 1);
  }
  if (Interrupted()) return false;
  movie.Finish();
  return true;
}

int ExportMovie(const ExportOptions& options) {
  const MovieCodec codec = *MovieCodecNamed(options.format);
  const MovieProfile* profile = FindMovieProfile(codec, options.profile);
  if (profile == nullptr) {
    throw UsageError{"export: the " + std::string(MovieCodecLabel(codec)) + " profiles are " +
                     MovieProfileNames(codec) + ", not '" + options.profile + "'"};
  }
  if (!MoviesAvailable()) {
    std::fprintf(stderr, "osprane: %s movies are not available in this build (it has no FFmpeg libraries)\n",
                 std::string(MovieCodecLabel(codec)).c_str());
    return 1;
  }
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  ClipSession session(clip, options.plugins, StoredRecord(options.project, clip, options.plugins));
  for (const auto& assignment : options.settings) ApplySetting(session.Settings(), assignment);
  const std::uint32_t frameCount = session.FrameCount();
  if (frameCount == 0) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frames");
  const auto rate = ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
  if (!rate) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frame rate: a movie needs one");

  MovieFormat format;
  format.profile = profile;
  format.width = static_cast<std::int32_t>(session.Info().width / (options.half ? 2 : 1));
  format.height = static_cast<std::int32_t>(session.Info().height / (options.half ? 2 : 1));
  format.rate = *rate;
  format.timecode = MovieTimecode(session.StartTimecode(), *rate);
  format.metadata["title"] = session.DisplayName();
  DescribeColour(session.Settings(), format);

  const std::filesystem::path out =
      options.out.value_or(std::filesystem::current_path() / HostKit::Utf8Path(session.DisplayName() + ".mov"));
  const InterruptGuard guard;
  MovieWriter movie(out, format);
  std::unique_ptr<FrameSource> frames = MakeAsyncFrameSource(session, options.half, 0, frameCount - 1,
                                                                options.inFlight.value_or(DefaultInFlight()));
  if (!frames) frames = MakeSyncFrameSource(session, options.half, 0, frameCount - 1);
  bool complete = false;
  {
    Progress progress("export", frameCount);
    progress.Update(0);
    double waitSeconds = 0;
    complete = WriteMovieFrames(*frames, movie, frameCount, [&](std::uint32_t done) { progress.Update(done); },
                                waitSeconds);
  }
  if (!complete) {
    std::fprintf(stderr, "osprane: export interrupted; no movie written\n");
    return kInterruptedStatus;
  }
  std::printf("exported %u frames (%d x %d, %s %s, %lld/%lld fps) to %s\n", frameCount, format.width, format.height,
              std::string(MovieCodecLabel(codec)).c_str(), std::string(profile->name).c_str(),
              static_cast<long long>(rate->numerator), static_cast<long long>(rate->denominator),
              HostKit::PathText(out).c_str());
  return 0;
}

}  // namespace osprane
