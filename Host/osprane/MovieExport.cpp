#include "MovieExport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <HostKit/HostSuites.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>
#include <zilcore/threads/AsyncThreadedExecutor.h>
#include <zilcore/threads/TaskGroup.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "ExportOptions.h"
#include "Project.h"
#include "FrameRate.h"
#include "FrameSource.h"
#include "Interrupt.h"
#include "MovieWriter.h"
#include "Progress.h"
#include "FrameStages.h"
#include "SettingsEdit.h"
#include "Timecodes.h"

namespace osprane {
namespace {

// --out names the movie, or a folder for it (one that exists, or any path ending in a separator), where it
// takes the clip's name. All is checked before the first frame is decoded.
std::filesystem::path MoviePath(const ExportOptions& options, const std::string& displayName) {
  const std::filesystem::path name = HostKit::Utf8Path(displayName + ".mov");
  if (!options.out) return std::filesystem::current_path() / name;
  std::filesystem::path out = *options.out;
  std::error_code error;
  if (std::filesystem::is_directory(out, error) || !out.has_filename()) {
    std::filesystem::create_directories(out, error);
    if (!std::filesystem::is_directory(out, error))
      throw ClipError("cannot create the folder " + HostKit::PathText(out));
    out /= name;
  }
  if (std::filesystem::is_directory(out, error)) {
    throw ClipError("cannot write the movie " + HostKit::PathText(out) + ": a folder has that name");
  }
  if (std::filesystem::exists(out, error) && !options.overwrite) {
    throw ClipError("the movie " + HostKit::PathText(out) + " exists; --overwrite replaces it");
  }
  return out;
}

// The importer's timecode text ("01:00:00:00", or "01;00;00;00" for drop-frame) as a movie's timecode
// track takes it ("01:00:00;00"); empty, with a warning, when the movie cannot carry it.
std::string MovieTimecode(const std::string& text, const ExactRate& rate) {
  unsigned hours = 0, minutes = 0, seconds = 0, frames = 0;
  char separator = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%u%c%u%*c%u%*c%u%n", &hours, &separator, &minutes, &seconds, &frames, &used) != 5 ||
      static_cast<std::size_t>(used) != text.size()) {
    if (!text.empty())
      std::fprintf(stderr, "osprane: warning: the timecode '%s' is not readable; the movie has none\n", text.c_str());
    return {};
  }
  const double perSecond = static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
  const auto framesPerSecond = static_cast<unsigned>(perSecond + 0.5);
  bool dropFrame = separator == ';';
  if (minutes > 59 || seconds > 59 || frames >= framesPerSecond || hours > 99) {
    std::fprintf(stderr,
                 "osprane: warning: the timecode %s is not a time at %u frames per second; the movie has none\n",
                 text.c_str(), framesPerSecond);
    return {};
  }
  // Drop-frame counting exists only for the 1000/1001 rates of 30 and its multiples.
  if (dropFrame && !(rate.denominator == 1001 && rate.numerator % 30000 == 0)) {
    std::fprintf(stderr,
                 "osprane: warning: drop-frame timecode at %lld/%lld frames per second is written as non-drop\n",
                 static_cast<long long>(rate.numerator), static_cast<long long>(rate.denominator));
    dropFrame = false;
  }
  char movie[32];
  std::snprintf(movie, sizeof(movie), "%02u:%02u:%02u%c%02u", hours, minutes, seconds, dropFrame ? ';' : ':', frames);
  return movie;
}

void DescribeColour(const unsigned char* settings, const PictureColour& colour, const std::optional<LookSpec>& look,
                    MovieFormat& format) {
  const auto encoding = ImporterAPI::ReadAt<std::uint32_t>(settings, 4);
  const auto exposureIndex = ImporterAPI::ReadAt<std::int32_t>(settings, 12);
  const std::string_view name = ColorEncodingName(encoding);
  if (colour.HasLook()) {
    // The look's output is what the movie shows: Rec 709 where the look makes it, else still Log C.
    format.metadata["look"] =
        HostKit::PathText(look->file.filename()) + (look->cccid.empty() ? "" : " (" + look->cccid + ")");
    if (colour.LookOutputsRec709()) {
      format.colour = MovieColour::kRec709;
      format.metadata["colour_encoding"] = "Rec 709 (the look's output)";
      format.metadata["colour_primaries"] = "ITU-R BT.709";
      format.metadata["transfer_characteristics"] = "ITU-R BT.709";
    } else {
      format.colour = MovieColour::kLogC;
      format.metadata["colour_encoding"] = "Log C (with the look)";
      format.metadata["colour_primaries"] = "ARRI Wide Gamut 3";
      format.metadata["transfer_characteristics"] = "ARRI Log C3, exposure index " + std::to_string(exposureIndex);
    }
    return;
  }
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

namespace {

// Frames staged ahead of the encoder, each with the pictures its stage wrote into. Each frame is staged by a
// task on the pool for work that waits (a stage waits for its frame's decode), two frames side by side (each
// frame's stage also works in row bands), so a stage slower than the encoder's frame interval still keeps up.
// The source hands its frames out in order and the encoder takes them in order.
class StagedFrames {
 public:
  StagedFrames(FrameSource& frames, std::uint32_t count, const MovieFrameStage& stage, double* stageSeconds)
      : mFrames(frames), mCount(count), mStage(stage), mStageSeconds(stageSeconds) {
    for (std::uint32_t index = 0; index < std::min(count, kSlots); ++index) StartStaging(index);
  }

  ~StagedFrames() {
    Stop();
    // A frame's task that no thread has started runs in its group's wait and stops at once.
    for (Slot& slot : mSlots) slot.staging.reset();
  }

  // The pixels of staged frame `index` (taken in order), valid until Release; rethrows what the import or
  // the stage of that frame threw. When no thread has started the frame's task, it runs here.
  HostPixels Next(std::uint32_t index) {
    Slot& slot = mSlots[index % kSlots];
    slot.staging->Wait();
    return slot.pixels;
  }

  // Frees the oldest frame's slot for the frame that many ahead of it.
  void Release() {
    Slot& slot = mSlots[mReleased % kSlots];
    slot.frame.reset();
    const std::uint32_t next = mReleased + kSlots;
    ++mReleased;
    if (next < mCount) StartStaging(next);
  }

 private:
  // One frame being written, one staged and waiting, one being staged by each of the two tasks at a time.
  static constexpr std::int32_t kSideBySide = 2;
  static constexpr std::uint32_t kSlots = kSideBySide + 2;
  struct Slot {
    std::optional<zilcore::threads::TaskGroup> staging;
    std::unique_ptr<HostFrame> frame;
    StageBuffers buffers;
    HostPixels pixels{};
  };

  void StartStaging(std::uint32_t index) {
    Slot& slot = mSlots[index % kSlots];
    slot.staging.emplace(mStagers);
    slot.staging->Post([this, index, &slot] { Stage(index, slot); });
  }

  void Stop() {
    {
      std::lock_guard lock(mMutex);
      mStopping = true;
    }
    mTurn.notify_all();
  }

  void Stage(std::uint32_t index, Slot& slot) {
    {
      // The frame's turn at the source comes when the frame before it has taken its own. That task started
      // before this one, or runs on the encoder's side, which takes the frames in order.
      std::unique_lock lock(mMutex);
      mTurn.wait(lock, [&] { return mStopping || mTaken == index; });
      if (mStopping) return;
    }
    // When this throws, the frames after it wait for a turn that does not come until the encoder's side,
    // which stops at this frame, stops them all.
    slot.frame = mFrames.Next();
    {
      std::lock_guard lock(mMutex);
      ++mTaken;
    }
    mTurn.notify_all();
    const auto start = std::chrono::steady_clock::now();
    slot.pixels = mStage(slot.frame->Pixels(), index, slot.buffers);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mStageSeconds != nullptr) {
      std::lock_guard lock(mMutex);
      *mStageSeconds += seconds;
    }
  }

  FrameSource& mFrames;
  const std::uint32_t mCount;
  const MovieFrameStage& mStage;
  double* mStageSeconds;
  const zilcore::threads::AsyncThreadedExecutorPtr mStagers =
      zilcore::threads::CreateSubExecutor(zilcore::threads::GetIOBoundExecutor(), kSideBySide);
  std::mutex mMutex;
  std::condition_variable mTurn;
  std::uint32_t mTaken = 0;  // frames the source has handed out
  bool mStopping = false;
  std::uint32_t mReleased = 0;      // the encoder's side only
  std::array<Slot, kSlots> mSlots;  // last: their tasks go first
};

// The frame cache's budget with the encoder's table taken out of it while a movie is written, and given back
// after. The table lives as long as the movie, beside the frames decoded ahead of the encoder; an export
// takes each frame once, so the cache can spare it that memory, and the frames in flight follow the budget.
// At most half the budget is lent, so frames decoded ahead always have room to wait for the encoder.
class LentCacheBudget {
 public:
  explicit LentCacheBudget(std::size_t bytes) : mBudget(HostKit::GetFrameCacheBudget()) {
    if (bytes > 0) HostKit::SetFrameCacheBudget(mBudget - std::min(bytes, mBudget / 2));
  }
  ~LentCacheBudget() { HostKit::SetFrameCacheBudget(mBudget); }
  LentCacheBudget(const LentCacheBudget&) = delete;
  LentCacheBudget& operator=(const LentCacheBudget&) = delete;

 private:
  const std::size_t mBudget;
};

}  // namespace

bool WriteMovieFrames(FrameSource& frames, MovieWriter& movie, std::uint32_t count,
                      const std::function<void(std::uint32_t)>& onFrame, double& waitSeconds,
                      const MovieFrameStage& stage, double* stageSeconds) {
  const LentCacheBudget lent(movie.EncoderTableBytes());
  std::optional<StagedFrames> staged;
  if (stage) staged.emplace(frames, count, stage, stageSeconds);
  for (std::uint32_t frame = 0; frame < count; ++frame) {
    if (Interrupted()) return false;
    const auto start = std::chrono::steady_clock::now();
    if (staged) {
      const HostPixels pixels = staged->Next(frame);
      waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      movie.Write(pixels);
      staged->Release();
    } else {
      std::shared_ptr<const HostFrame> picture = frames.Next();
      waitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The writer lets the frame go once it has converted it.
      const HostPixels pixels = picture->Pixels();
      movie.Write(pixels, std::move(picture));
    }
    onFrame(frame + 1);
  }
  staged.reset();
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
  // Options that go together only are found before the clip is opened.
  (void)options.dailies.Stages(true, false);
  const std::filesystem::path clip = HostKit::Utf8Path(options.clip);
  ClipSession session(clip, options.plugins, StoredRecord(options.project, clip, options.plugins));
  for (const auto& assignment : options.settings) ApplySetting(session.Settings(), assignment);
  const std::uint32_t frameCount = session.FrameCount();
  if (frameCount == 0) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frames");
  const auto rate = ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
  if (!rate) throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frame rate: a movie needs one");
  const FrameRange range =
      ResolveFrameRange(session, options.first, options.last, options.dailies.in, options.dailies.out);
  const std::uint32_t count = range.last - range.first + 1;

  const StageOptions stageOptions = options.dailies.Stages(true, false);
  // A look works on the Log C picture, whatever the record asks for; its exposure index, white balance and
  // tint stay.
  if (stageOptions.look) {
    ImporterAPI::WriteAt<std::uint32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("colorEncoding"),
                                        ImporterAPI::kColorEncodingLogC);
  }
  const FrameStages stages(stageOptions,
                           ImporterAPI::ReadAt<std::int32_t>(session.Settings(),
                                                             ImporterAPI::SettingsFieldOffset("exposureIndex")));
  const PictureSize full{static_cast<std::int32_t>(session.Info().width),
                         static_cast<std::int32_t>(session.Info().height)};
  // A proxy size comes from the half-size decode when that has the pixels.
  const bool half = options.half || stages.HalfSizeSuffices(full);
  const PictureSize decoded{full.width / (half ? 2 : 1), full.height / (half ? 2 : 1)};
  const PictureSize size = stages.OutputSize(decoded);

  MovieFormat format;
  format.profile = profile;
  format.width = size.width;
  format.height = size.height;
  format.rate = *rate;
  // The movie's timecode is its first frame's.
  format.timecode = MovieTimecode(TimecodeAfter(session.StartTimecode(), *rate, range.first), *rate);
  format.metadata["title"] = session.DisplayName();
  DescribeColour(session.Settings(), stages.Colour(), stageOptions.look, format);

  const std::filesystem::path out = MoviePath(options, session.DisplayName());
  const InterruptGuard guard;
  MovieWriter movie(out, format);
  std::unique_ptr<FrameSource> frames =
      MakeAsyncFrameSource(session, half, range.first, range.last, options.inFlight.value_or(DefaultInFlight()));
  if (!frames) frames = MakeSyncFrameSource(session, half, range.first, range.last);
  MovieFrameStage stage;
  if (!stages.Passthrough()) {
    stage = [&](const HostPixels& frame, std::uint32_t index, StageBuffers& buffers) {
      return stages.ToDisplay(frame, FrameFacts(session, rate, range.first + index), buffers);
    };
  }
  bool complete = false;
  {
    Progress progress("export", count);
    progress.Update(0);
    double waitSeconds = 0;
    complete = WriteMovieFrames(
        *frames, movie, count, [&](std::uint32_t done) { progress.Update(done); }, waitSeconds, stage);
  }
  if (!complete) {
    std::fprintf(stderr, "osprane: export interrupted; no movie written\n");
    return InterruptedStatus();
  }
  std::printf("exported %u frames (%d x %d, %s %s, %lld/%lld fps) to %s\n", count, format.width, format.height,
              std::string(MovieCodecLabel(codec)).c_str(), std::string(profile->name).c_str(),
              static_cast<long long>(rate->numerator), static_cast<long long>(rate->denominator),
              HostKit::PathText(out).c_str());
  return 0;
}

}  // namespace osprane
