// osprane bench: how fast the clip's frames arrive, synchronously and through the asynchronous importer
// with several requests in flight, with the CPU time each takes (user and system), the frame cache's hits,
// the frames decoded twice and the process's peak memory. Every mode starts alike, as a clip's first pass
// does: an empty cache under the same budget and no idle frame memory, so each new frame is fresh memory.
// With --rounds, every mode runs once per round in an order rotated from round to round, and the ratios are
// taken within each round.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <zilcore/utility/MemoryRecycler.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "ClipSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "FrameSource.h"

namespace osprane {
namespace {

struct BenchOptions {
  std::string clip;
  bool half = false;
  std::vector<std::uint32_t> inFlight;
  std::size_t cacheBudget = std::size_t{1024} << 20;
  std::uint32_t rounds = 1;
  std::filesystem::path plugins = HostKit::DefaultPluginFolder();
};

Command BenchCommand(BenchOptions& o) {
  return {"bench",
          "Frames per second of the synchronous import and of the asynchronous one at each count of requests in\n"
          "flight, with cache hits and peak memory.",
          {TextOperand("CLIP", "which clip?", o.clip)},
          {
              SizeOption(o.half),
              {"--in-flight", "1,2,4,...",
               "the counts of requests in flight to time (default: 1, 2, 4, ... up to one per core)",
               [&o](const std::string& value) {
                 std::stringstream list(value);
                 for (std::string item; std::getline(list, item, ',');) o.inFlight.push_back(InFlightCount(item));
                 if (o.inFlight.empty()) throw UsageError{"--in-flight wants counts, not '" + value + "'"};
               }},
              {"--cache-budget", "MiB", "the frame cache's budget (default 1024)",
               [&o](const std::string& value) {
                 const auto mebibytes = WholeNumber(value, 1, std::uint64_t{1} << 24);
                 if (!mebibytes) throw UsageError{"--cache-budget wants MiB from 1 on, not '" + value + "'"};
                 o.cacheBudget = static_cast<std::size_t>(*mebibytes) << 20;
               }},
              {"--rounds", "R",
               "passes of every mode, each round in a rotated order (default 1); with more than one,\n"
               "the table gives medians and each ratio's range over the rounds",
               [&o](const std::string& value) {
                 const auto rounds = WholeNumber(value, 1, 1000);
                 if (!rounds) throw UsageError{"--rounds wants a count from 1 to 1000, not '" + value + "'"};
                 o.rounds = static_cast<std::uint32_t>(*rounds);
               }},
              PluginsOption(o.plugins),
          }};
}

// The process's peak resident memory in bytes since the last reset; empty where the system does not say.
std::optional<std::size_t> PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel writes this value in kB after some blanks. stoull skips the blanks and stops at
    // the unit, and the factor 1024 turns the number into bytes.
    if (line.rfind("VmHWM:", 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(6))) * 1024;
  }
  return std::nullopt;
}

// On Linux, writing 5 here sets the peak back to the current resident size, so each pass gets a
// peak of its own. A failed write goes unreported, and the peak then still includes earlier
// passes.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// User and system CPU seconds of the process so far; zero where the system does not say.
struct CpuTimes {
  double user = 0, system = 0;
};

CpuTimes ProcessCpuTimes() {
#if !defined(_WIN32)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
  }
#endif
  return {};
}

struct Row {
  std::string mode;
  double fps;
  CpuTimes perFrame;
  std::uint64_t hits;
  std::uint32_t redecoded;
  std::optional<std::size_t> peak;
};

}  // namespace

int Bench(const Arguments& arguments) {
  BenchOptions options;
  ParseCommandLine(BenchCommand(options), arguments);
  if (options.inFlight.empty()) {
    for (std::uint32_t n = 1; n < DefaultInFlight(); n *= 2) options.inFlight.push_back(n);
    options.inFlight.push_back(DefaultInFlight());
  }
  ClipSession session(HostKit::Utf8Path(options.clip), options.plugins);
  const std::uint32_t frames = session.FrameCount();
  if (frames == 0 || session.TicksPerFrame() == 0) {
    throw ClipError("the clip " + HostKit::PathText(session.Path()) + " has no frames to time");
  }

  // One pass over the clip from an empty cache; 0 requests in flight is the synchronous import.
  const auto run = [&](std::uint32_t inFlight) {
    HostKit::ClearFrameCache();
    HostKit::SetFrameCacheBudget(options.cacheBudget);
    zilcore::utility::MemoryRecycler::Get().Purge();
    ResetPeakResident();
    Row row{
        inFlight == 0 ? "synchronous" : "asynchronous, " + std::to_string(inFlight) + " in flight", 0, {}, 0, 0, {}};
    const CpuTimes cpu = ProcessCpuTimes();
    const auto start = std::chrono::steady_clock::now();
    {
      std::unique_ptr<FrameSource> source = inFlight == 0
                                                ? MakeSyncFrameSource(session, options.half, 0, frames - 1)
                                                : MakeAsyncFrameSource(session, options.half, 0, frames - 1, inFlight);
      if (!source) throw ClipError("the importer offers no asynchronous import");
      for (std::uint32_t frame = 0; frame < frames; ++frame) (void)source->Next();
      row.redecoded = source->Redecoded();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const CpuTimes after = ProcessCpuTimes();
    row.perFrame = {(after.user - cpu.user) / frames, (after.system - cpu.system) / frames};
    row.fps = frames / seconds;
    row.hits = HostKit::GetFrameCacheStats().hits;
    row.peak = PeakResidentBytes();
    return row;
  };

  // Every mode once per round, the order rotated from round to round so that none always runs first.
  std::vector<std::uint32_t> modes{0};
  modes.insert(modes.end(), options.inFlight.begin(), options.inFlight.end());
  std::vector<std::vector<Row>> passes(modes.size());
  for (std::uint32_t round = 0; round < options.rounds; ++round) {
    for (std::size_t i = 0; i < modes.size(); ++i) {
      const std::size_t mode = (i + round) % modes.size();
      passes[mode].push_back(run(modes[mode]));
    }
  }
  HostKit::ClearFrameCache();

  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  };
  // A ratio per round of mode `a` to mode `b`: median and range.
  struct Ratio {
    double median, low, high;
  };
  const auto ratio = [&](std::size_t a, std::size_t b) {
    std::vector<double> values;
    for (std::uint32_t round = 0; round < options.rounds; ++round) {
      values.push_back(passes[a][round].fps / passes[b][round].fps);
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Ratio{median(values), *low, *high};
  };

  const auto& info = session.Info();
  std::printf("%s: %u frames, %u x %u, cache budget %zu MiB", HostKit::PathText(session.Path()).c_str(), frames,
              info.width / (options.half ? 2 : 1), info.height / (options.half ? 2 : 1), options.cacheBudget >> 20);
  if (options.rounds > 1) std::printf(", %u rounds (medians; ranges over the rounds)", options.rounds);
  std::printf("\n%-30s %9s %8s %18s %11s %15s %14s", "mode", "fps", "vs sync", "CPU ms/frame u+s", "cache hits",
              "decoded twice", "peak memory");
  if (options.rounds > 1) std::printf(" %15s %24s", "vs sync range", "vs the count before");
  std::printf("\n");
  for (std::size_t mode = 0; mode < modes.size(); ++mode) {
    const std::vector<Row>& rows = passes[mode];
    std::vector<double> fps, user, system;
    std::uint64_t hits = rows.back().hits;
    std::uint32_t redecoded = 0;
    std::optional<std::size_t> peak;
    for (const Row& row : rows) {
      fps.push_back(row.fps);
      user.push_back(row.perFrame.user);
      system.push_back(row.perFrame.system);
      hits = std::min(hits, row.hits);
      redecoded = std::max(redecoded, row.redecoded);
      if (row.peak) peak = std::max(peak.value_or(0), *row.peak);
    }
    const std::string peakText = peak ? std::to_string(*peak >> 20) + " MiB" : "-";
    char cpu[32];
    std::snprintf(cpu, sizeof(cpu), "%.1f + %.1f", median(user) * 1e3, median(system) * 1e3);
    const Ratio vsSync = ratio(mode, 0);
    std::printf("%-30s %9.1f %7.2fx %18s %11llu %15u %14s", rows.front().mode.c_str(), median(fps), vsSync.median, cpu,
                static_cast<unsigned long long>(hits), redecoded, peakText.c_str());
    if (options.rounds > 1) {
      char range[32];
      std::snprintf(range, sizeof(range), "%.2f-%.2f", vsSync.low, vsSync.high);
      std::printf(" %15s", range);
      if (mode >= 2) {
        const Ratio before = ratio(mode, mode - 1);
        char text[48];
        std::snprintf(text, sizeof(text), "%.2fx [%.2f-%.2f]", before.median, before.low, before.high);
        std::printf(" %24s", text);
      }
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace osprane
