// Dailies beside the plain movie export, side by side in one run: each round makes the same ProRes movie of the
// clip five ways in turn, with the frame cache cleared before each: as the importer develops it, with a look
// (a 33-point 3D LUT) and a burn-in, resized to 1920 x 1080, and with the look or the burn-in alone; the order
// rotates from round to round. Prints fps per road with median and spread,
// the ratios to the plain export, each road's stages and processor time.
//   DailiesBench [--frames N] [--rounds R]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <ArriClipWriter.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SourceSettingsRecord.h>

#include "ClipSession.h"
#include "FrameSource.h"
#include "FrameStages.h"
#include "MovieExport.h"
#include "MovieWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Times {
  double user, system;
};

Times ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

struct Spread {
  double median, low, high;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

struct Road {
  const char* name;
  osprane::StageOptions stages;
  std::vector<double> fps, user, system, wait, stage, convert, encode;
};

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t frameCount = 48, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--frames") frameCount = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--rounds") rounds = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
  }
  if (frameCount == 0 || rounds == 0) {
    std::fprintf(stderr, "usage: DailiesBench [--frames N] [--rounds R]\n");
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / ("osp-dailies-bench-" + std::to_string(::getpid()));
  arimake::ClipOptions clipOptions;
  clipOptions.geometry = *arimake::geometryPreset("3424x2202-2880");
  clipOptions.frameCount = frameCount;
  const auto files = arimake::writeClip(clipOptions, folder / "clip");
  // A show LUT of the usual size: Log C in, a graded Rec 709 picture out.
  const fs::path lut = folder / "show.cube";
  {
    std::ofstream out(lut);
    constexpr int n = 33;
    out << "LUT_3D_SIZE " << n << "\n";
    for (int b = 0; b < n; ++b) {
      for (int g = 0; g < n; ++g) {
        for (int r = 0; r < n; ++r) {
          const auto grade = [](double v) {
            return std::clamp(std::pow(std::max(0.0, (v - 0.09) * 1.5), 1.1), 0.0, 1.0);
          };
          out << grade(r / (n - 1.0)) << " " << grade(g / (n - 1.0)) << " " << grade(b / (n - 1.0)) << "\n";
        }
      }
    }
  }
  std::vector<Road> roads(5);
  roads[0].name = "plain";
  roads[1].name = "look and burn-in";
  roads[1].stages.look = osprane::LookSpec{lut, "", osprane::LookOutput::kRec709};
  roads[1].stages.burnIn = "{timecode}  {clip}  {frame}  EI {ei}";
  roads[1].stages.letterbox = true;
  roads[2].name = "resize 1920x1080";
  roads[2].stages.resize = osprane::PictureSize{1920, 1080};
  roads[2].stages.letterbox = true;
  // The two halves of the dailies road alone, to tell their costs apart.
  roads[3].name = "look alone";
  roads[3].stages.look = roads[1].stages.look;
  roads[4].name = "burn-in alone";
  roads[4].stages.burnIn = roads[1].stages.burnIn;
  {
    osprane::ClipSession session(files.front(), HostKit::DefaultPluginFolder());
    const auto rate = osprane::ExactFrameRate(session.Info().rateValue, session.Info().rateScale);
    // Every road develops Log C, as the look needs.
    ImporterAPI::WriteAt<std::uint32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("colorEncoding"),
                                        ImporterAPI::kColorEncodingLogC);
    const int exposureIndex =
        ImporterAPI::ReadAt<std::int32_t>(session.Settings(), ImporterAPI::SettingsFieldOffset("exposureIndex"));
    const osprane::PictureSize full{static_cast<std::int32_t>(session.Info().width),
                                    static_cast<std::int32_t>(session.Info().height)};
    const std::uint32_t inFlight = std::max(1u, std::thread::hardware_concurrency());
    const fs::path movie = folder / "bench.mov";
    for (std::uint32_t round = 0; round < rounds; ++round) {
      // Each round starts the rotation one road further on, so no road always follows the same one.
      for (std::size_t turn = 0; turn < roads.size(); ++turn) {
        Road& road = roads[(round + turn) % roads.size()];
        const osprane::FrameStages stages(road.stages, exposureIndex);
        const bool half = stages.HalfSizeSuffices(full);
        const osprane::PictureSize decoded{full.width / (half ? 2 : 1), full.height / (half ? 2 : 1)};
        osprane::MovieFormat format;
        format.profile = osprane::FindMovieProfile(osprane::MovieCodec::kProRes, "hq");
        format.width = stages.OutputSize(decoded).width;
        format.height = stages.OutputSize(decoded).height;
        format.rate = *rate;
        HostKit::ClearFrameCache();
        const auto start = Clock::now();
        const Times before = ProcessorSeconds();
        double wait = 0, staged = 0;
        osprane::MovieStageTimes times;
        {
          osprane::MovieWriter writer(movie, format);
          std::unique_ptr<osprane::FrameSource> source =
              osprane::MakeAsyncFrameSource(session, half, 0, frameCount - 1, inFlight);
          if (!source) source = osprane::MakeSyncFrameSource(session, half, 0, frameCount - 1);
          osprane::MovieFrameStage stage;
          if (!stages.Passthrough()) {
            stage = [&](const osprane::HostPixels& frame, std::uint32_t index, osprane::StageBuffers& buffers) {
              return stages.ToDisplay(frame, osprane::FrameFacts(session, rate, index), buffers);
            };
          }
          if (!osprane::WriteMovieFrames(
                  *source, writer, frameCount, [](std::uint32_t) {}, wait, stage, &staged)) {
            return 1;
          }
          times = writer.StageTimes();
        }
        const double total = Seconds(start);
        const Times after = ProcessorSeconds();
        road.fps.push_back(frameCount / total);
        road.user.push_back((after.user - before.user) / frameCount);
        road.system.push_back((after.system - before.system) / frameCount);
        road.wait.push_back(wait / total);
        road.stage.push_back(staged / total);
        road.convert.push_back(times.convert / total);
        road.encode.push_back(times.encode / total);
      }
    }
    std::printf("%u frames of 3424 x 2202 (active %d x %d), ProRes HQ, %u in flight, %u rounds, roads interleaved\n",
                frameCount, full.width, full.height, inFlight, rounds);
    const auto row = [](const char* name, const std::vector<double>& values, const char* unit) {
      const Spread s = SpreadOf(values);
      std::printf("  %-40s median %7.3f  (%.3f to %.3f) %s\n", name, s.median, s.low, s.high, unit);
    };
    for (const Road& road : roads) {
      std::printf("%s\n", road.name);
      row("fps", road.fps, "");
      row("user processor time", road.user, "s per frame");
      row("system processor time", road.system, "s per frame");
      row("encoder's side waiting for frames", road.wait, "of the time");
      row("stages (two at a time, overlapped)", road.stage, "of the time");
      row("Y'CbCr conversion", road.convert, "of the time");
      row("encoder and file", road.encode, "of the time");
    }
    for (std::size_t r = 1; r < roads.size(); ++r) {
      std::vector<double> ratio;
      for (std::uint32_t round = 0; round < rounds; ++round) ratio.push_back(roads[r].fps[round] / roads[0].fps[round]);
      const std::string name = std::string(roads[r].name) + " / plain (fps, same round)";
      row(name.c_str(), ratio, "");
    }
    // Processor time is what a busy machine shares out: its ratio moves far less with the load of other
    // programs than the fps does.
    for (std::size_t r = 1; r < roads.size(); ++r) {
      std::vector<double> ratio;
      for (std::uint32_t round = 0; round < rounds; ++round) {
        ratio.push_back((roads[r].user[round] + roads[r].system[round]) /
                        (roads[0].user[round] + roads[0].system[round]));
      }
      const std::string name = std::string(roads[r].name) + " / plain (processor time per frame)";
      row(name.c_str(), ratio, "");
    }
  }
  fs::remove_all(folder);
  return 0;
}
