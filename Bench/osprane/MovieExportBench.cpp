// Movie export against its two feeds, side by side in one run: the asynchronous import alone (frames
// decoded ahead and dropped), the encoder alone (already-decoded frames into a movie) and the whole export
// (frames decoded ahead into the movie), each round running all three in turn on the same clip with the
// frame cache cleared. Prints fps per road with median and spread, the export's stages, the ratio
// export ÷ min(import, encoder), the ratio to the CPU bound (with the CPUs it counts and those the export kept
// busy, fewer on a machine shared with other work) and the peak resident memory against its bound
// (cache budget + the frames in flight + 512 MiB). --size WxH makes a clip of that size (all of it active)
// in place of 3424 × 2202.
//   MovieExportBench [--frames N] [--rounds R] [--profile P] [--in-flight N] [--size WxH]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <ArriClipWriter.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>

#include "ClipSession.h"
#include "CommandLine.h"
#include "FrameSource.h"
#include "MovieExport.h"
#include "MovieWriter.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Processor seconds of the whole process (all threads, user and system) so far.
double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

// Peak resident set of the process so far, in MiB (VmHWM).
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t frameCount = 48, rounds = 5, inFlight = osprane::DefaultInFlight();
  std::string profileName = "hq";
  unsigned sizeWidth = 0, sizeHeight = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--size" && std::sscanf(argv[i + 1], "%ux%u", &sizeWidth, &sizeHeight) != 2) sizeWidth = 1;
    if (option == "--frames") frameCount = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--rounds") rounds = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
    if (option == "--profile") profileName = argv[i + 1];
    if (option == "--in-flight") inFlight = static_cast<std::uint32_t>(std::atoi(argv[i + 1]));
  }
  const osprane::MovieProfile* profile = osprane::FindMovieProfile(osprane::MovieCodec::kProRes, profileName);
  if (profile == nullptr || frameCount == 0 || rounds == 0 || inFlight == 0 || (sizeWidth != 0 && sizeHeight == 0)) {
    std::fprintf(stderr,
                 "usage: MovieExportBench [--frames N] [--rounds R] [--profile P] [--in-flight N] [--size WxH]\n");
    return 2;
  }

  const fs::path folder = fs::temp_directory_path() / ("osp-movie-bench-" + std::to_string(::getpid()));
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  if (sizeWidth != 0) options.geometry = {sizeWidth, sizeHeight, sizeWidth, sizeHeight};
  options.frameCount = frameCount;
  const auto files = arimake::writeClip(options, folder / "clip");
  const double startMiB = PeakResidentMiB();
  {
    osprane::ClipSession session(files.front(), HostKit::DefaultPluginFolder());
    osprane::MovieFormat format;
    format.profile = profile;
    format.width = static_cast<std::int32_t>(session.Info().width);
    format.height = static_cast<std::int32_t>(session.Info().height);
    const fs::path movie = folder / "bench.mov";
    const bool async = osprane::MakeAsyncFrameSource(session, false, 0, 0, 1) != nullptr;

    // The encoder's feed: eight decoded frames, used in turn.
    std::vector<std::unique_ptr<osprane::HostFrame>> decoded;
    {
      const auto source = osprane::MakeSyncFrameSource(session, false, 0, std::min(frameCount, 8u) - 1);
      for (std::uint32_t i = 0; i < std::min(frameCount, 8u); ++i) decoded.push_back(source->Next());
    }

    const auto makeSource = [&]() {
      std::unique_ptr<osprane::FrameSource> source =
          osprane::MakeAsyncFrameSource(session, false, 0, frameCount - 1, inFlight);
      if (!source) source = osprane::MakeSyncFrameSource(session, false, 0, frameCount - 1);
      return source;
    };

    std::vector<double> importFps, encoderFps, exportFps, ratios, waitShare, convertShare, encodeShare;
    // Processor seconds per frame of each road: on a machine whose cores are all busy, the export can go no
    // faster than the cores it gets divided by the sum of the import's and the encoder's.
    std::vector<double> importCpu, encoderCpu, exportCpu, cpuBoundRatios;
    // The CPUs the export kept busy (processor seconds per second): on a busy machine fewer than `cores`.
    std::vector<double> exportCores;
    double exportPeak = 0;                            // MiB, the most resident memory while a movie export ran
    const double cores = osprane::DefaultInFlight();  // the CPUs this process may use
    for (std::uint32_t round = 0; round < rounds; ++round) {
      HostKit::ClearFrameCache();
      auto start = Clock::now();
      double cpu = ProcessorSeconds();
      {
        const auto source = makeSource();
        for (std::uint32_t i = 0; i < frameCount; ++i) (void)source->Next();
      }
      importFps.push_back(frameCount / Seconds(start));
      importCpu.push_back((ProcessorSeconds() - cpu) / frameCount);

      start = Clock::now();
      cpu = ProcessorSeconds();
      {
        osprane::MovieWriter writer(movie, format);
        // The feed outlives the writer, so the writer may convert its frames when it likes, as it does the
        // export's.
        for (std::uint32_t i = 0; i < frameCount; ++i) {
          writer.Write(decoded[i % decoded.size()]->Pixels(), std::shared_ptr<const void>());
        }
        writer.Finish();
      }
      encoderFps.push_back(frameCount / Seconds(start));
      encoderCpu.push_back((ProcessorSeconds() - cpu) / frameCount);

      HostKit::ClearFrameCache();
      ResetPeakResident();
      start = Clock::now();
      cpu = ProcessorSeconds();
      double wait = 0;
      osprane::MovieStageTimes stages;
      {
        osprane::MovieWriter writer(movie, format);
        const auto source = makeSource();
        if (!osprane::WriteMovieFrames(
                *source, writer, frameCount, [](std::uint32_t) {}, wait))
          return 1;
        stages = writer.StageTimes();
      }
      const double total = Seconds(start);
      exportPeak = std::max(exportPeak, PeakResidentMiB());
      exportFps.push_back(frameCount / total);
      exportCpu.push_back((ProcessorSeconds() - cpu) / frameCount);
      ratios.push_back(exportFps.back() / std::min(importFps.back(), encoderFps.back()));
      cpuBoundRatios.push_back(exportFps.back() / (cores / (importCpu.back() + encoderCpu.back())));
      exportCores.push_back(exportCpu.back() * exportFps.back());
      waitShare.push_back(wait / total);
      convertShare.push_back(stages.convert / total);
      encodeShare.push_back(stages.encode / total);
    }

    std::printf("%u frames of %u x %u (active %d x %d), ProRes %s full size, %u in flight (%s road), %u rounds\n",
                frameCount, options.geometry.width, options.geometry.height, format.width, format.height,
                profileName.c_str(), inFlight, async ? "asynchronous" : "synchronous", rounds);
    const auto row = [](const char* name, const std::vector<double>& values, const char* unit) {
      const Spread s = SpreadOf(values);
      std::printf("  %-64s median %7.3f  (%.3f to %.3f) %s\n", name, s.median, s.low, s.high, unit);
    };
    row("import alone", importFps, "fps");
    row("encoder alone (decoded frames)", encoderFps, "fps");
    row("movie export", exportFps, "fps");
    row("export / min(import, encoder)", ratios, "");
    row("import alone: processor time", importCpu, "s per frame");
    row("encoder alone: processor time", encoderCpu, "s per frame");
    row("movie export: processor time", exportCpu, "s per frame");
    row("movie export: CPUs busy (processor time / time)", exportCores, "");
    std::printf("  CPU bound: the %.0f CPUs this process may use (its affinity)\n", cores);
    row("export / CPU bound (cores / (import + encoder processor time))", cpuBoundRatios, "");
    row("export: waiting for frames", waitShare, "of the time");
    row("export: Y'CbCr conversion", convertShare, "of the time");
    row("export: encoder and file", encodeShare, "of the time");
    // What the export may hold: the cache's budget, the frames in flight (as many as the asynchronous source
    // lets run: half the frames the budget holds at most) with their files, and 512 MiB for the rest.
    const double frameMiB = static_cast<double>(options.geometry.width) * options.geometry.height * 8 / (1 << 20);
    const double fileMiB = static_cast<double>(fs::file_size(files.front())) / (1 << 20);
    const double budgetMiB = static_cast<double>(HostKit::GetFrameCacheBudget()) / (1 << 20);
    const double held =
        std::clamp(std::floor(budgetMiB / (2 * (frameMiB + fileMiB))), 1.0, static_cast<double>(inFlight));
    // The bench itself holds the encoder's feed all along: that is counted beside the bound.
    const double feedMiB = static_cast<double>(decoded.size()) * frameMiB;
    const double boundMiB = budgetMiB + held * (frameMiB + fileMiB) + 512;
    std::printf("  peak resident memory %.0f MiB (%.0f MiB after making the clip)\n", PeakResidentMiB(), startMiB);
    std::printf(
        "  while a movie export ran: %.0f MiB, of which %.0f MiB the bench's own feed for the encoder alone;"
        " the export's %.0f MiB against its bound: cache budget %.0f + %.0f in flight x (frame %.0f + file"
        " %.0f) + 512 = %.0f MiB   %s\n",
        exportPeak, feedMiB, exportPeak - feedMiB, budgetMiB, held, frameMiB, fileMiB, boundMiB,
        exportPeak - feedMiB <= boundMiB ? "holds" : "MISSED");
  }
  fs::remove_all(folder);
  return 0;
}
