// The asynchronous import beside the synchronous one, in one run with the modes interleaved round by round:
// frames per second over a whole 3424 × 2202 clip (active 2880 × 1620) from an empty cache, full and half
// size, at several counts of requests in flight; the CPU bound of the machine from the CPU time of one
// synchronous import; the scaling with the SDK held to one thread per development; and (--memory) the
// cache and resident memory of a long clip under a cache budget.
//
//   AsyncImportBench [--frames F] [--rounds R] [--memory]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <ArriClipWriter.h>
#include <HostKit/Plugin.h>
#include <HostKit/Suites.h>
#include <zilcore/utility/MemoryRecycler.h>

#include "ClipSession.h"
#include "FrameSource.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

std::size_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(std::strlen(field)))) * 1024;
  }
  return 0;
}

struct Pass {
  double fps;
  double cpuSecondsPerFrame;
};

// One pass over the clip from an empty cache; 0 in flight is the synchronous import.
Pass RunPass(const osprane::ClipSession& session, bool half, std::uint32_t inFlight) {
  HostKit::ClearFrameCache();
  const std::uint32_t frames = session.FrameCount();
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  {
    auto source = inFlight == 0 ? osprane::MakeSyncFrameSource(session, half, 0, frames - 1)
                                : osprane::MakeAsyncFrameSource(session, half, 0, frames - 1, inFlight);
    for (std::uint32_t frame = 0; frame < frames; ++frame) (void)source->Next();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {frames / seconds, (CpuSeconds() - cpu) / frames};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& values) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof(text), "%.2f-%.2f", *low, *high);
  return text;
}

std::vector<std::uint32_t> InFlightCounts(std::uint32_t cores) {
  std::vector<std::uint32_t> counts{0, 1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  std::sort(counts.begin(), counts.end());
  return counts;
}

std::string ModeName(std::uint32_t n) { return n == 0 ? "synchronous" : "async N=" + std::to_string(n); }

// Rounds of every mode at both sizes, each round in a rotated order, and the ratios to the synchronous
// import of the same round.
void Throughput(const osprane::ClipSession& session, int rounds, const std::vector<std::uint32_t>& counts,
                std::uint32_t cores, const char* title) {
  std::map<std::pair<bool, std::uint32_t>, std::vector<double>> fps, ratio;
  std::vector<double> cpuPerFrame;
  for (int round = 0; round < rounds; ++round) {
    for (const bool half : {false, true}) {
      std::map<std::uint32_t, double> thisRound;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::uint32_t n = counts[(i + static_cast<std::size_t>(round)) % counts.size()];
        const Pass pass = RunPass(session, half, n);
        thisRound[n] = pass.fps;
        if (n == 0 && !half) cpuPerFrame.push_back(pass.cpuSecondsPerFrame);
      }
      for (const auto& [n, value] : thisRound) {
        fps[{half, n}].push_back(value);
        ratio[{half, n}].push_back(value / thisRound[0]);
      }
    }
  }
  std::printf("\n%s (%d rounds, %u frames per pass)\n", title, rounds, session.FrameCount());
  std::printf("%-6s %-14s %10s %12s %14s\n", "size", "mode", "fps", "vs sync", "spread");
  for (const bool half : {false, true}) {
    for (const std::uint32_t n : counts) {
      std::printf("%-6s %-14s %10.1f %11.2fx %14s\n", half ? "half" : "full", ModeName(n).c_str(),
                  Median(fps[{half, n}]), Median(ratio[{half, n}]), Spread(ratio[{half, n}]).c_str());
    }
  }
  const double cpu = Median(cpuPerFrame);
  const double bound = cores / cpu;
  std::printf("CPU time of one synchronous full import: %.1f ms; CPU bound at %u cores: %.1f fps; "
              "async N=%u reaches %.2f of it\n",
              cpu * 1e3, cores, bound, cores, Median(fps[{false, cores}]) / bound);
  // Scaling against the one-request pass of the same size.
  for (const bool half : {false, true}) {
    std::printf("scaling %s: ", half ? "half" : "full");
    for (const std::uint32_t n : counts) {
      if (n == 0) continue;
      std::printf("N=%u %.2f×fps(1)  ", n, Median(fps[{half, n}]) / Median(fps[{half, 1}]));
    }
    std::printf("\n");
  }
}

// Cache bytes (sampled) and resident memory of one asynchronous pass over a long clip under a budget.
void Memory(const osprane::ClipSession& session, std::uint32_t inFlight, std::size_t budget, std::size_t frameFile) {
  HostKit::ClearFrameCache();
  HostKit::SetFrameCacheBudget(budget);
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::size_t start = StatusBytes("VmRSS:");
  std::atomic<bool> done{false};
  std::size_t highestCache = 0;
  std::thread sampler([&] {
    while (!done) {
      highestCache = std::max(highestCache, HostKit::GetFrameCacheStats().bytes);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const Pass pass = RunPass(session, false, inFlight);
  done = true;
  sampler.join();
  const std::size_t peak = StatusBytes("VmHWM:");
  const std::size_t developed = std::size_t{3424} * 2202 * 8;
  const std::size_t bound = start + budget + zilcore::utility::MemoryRecycler::kDefaultByteBudget +
                            inFlight * (frameFile + developed);
  std::printf("\nmemory, %u frames, N=%u, budget %zu MiB: %.1f fps; cache bytes at most %zu MiB (budget %zu); "
              "peak RSS %zu MiB, start %zu MiB, bound %zu MiB\n",
              session.FrameCount(), inFlight, budget >> 20, pass.fps, highestCache >> 20, budget >> 20, peak >> 20,
              start >> 20, bound >> 20);
  HostKit::SetFrameCacheBudget(std::size_t{1} << 30);
  HostKit::ClearFrameCache();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t frames = 24;
  int rounds = 5;
  bool memory = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--frames" && i + 1 < argc) frames = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (argument == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (argument == "--memory") memory = true;
  }
  const auto cores = std::max(1u, std::thread::hardware_concurrency());
  const fs::path folder = fs::temp_directory_path() / ("osp-async-bench-" + std::to_string(getpid()));
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  options.frameCount = memory ? 200 : std::max<std::uint32_t>(frames, 24);
  const auto files = arimake::writeClip(options, folder);
  const auto counts = InFlightCounts(cores);
  {
    osprane::ClipSession session(files.front(), HostKit::DefaultPluginFolder());
    if (memory) {
      Memory(session, cores, std::size_t{512} << 20, fs::file_size(files.front()));
    } else {
      Throughput(session, rounds, counts, cores, "throughput");
    }
  }
  if (!memory) {
    // Decoders made from here on develop on one thread each: requests in flight are then the only
    // parallelism, which shows how they scale. A new open makes new decoders.
    setenv("ARRIRAW_SDK_THREADS", "1", 1);
    osprane::ClipSession session(files.front(), HostKit::DefaultPluginFolder());
    std::vector<std::uint32_t> scaling;
    for (std::uint32_t n = 1; n <= std::min(cores, 8u); n *= 2) scaling.push_back(n);
    if (scaling.back() != std::min(cores, 8u)) scaling.push_back(std::min(cores, 8u));
    if (cores > 8) scaling.push_back(cores);
    scaling.insert(scaling.begin(), 0);
    Throughput(session, std::max(1, rounds / 2), scaling, cores, "SDK at one thread per development");
  }
  std::error_code error;
  fs::remove_all(folder, error);
  return 0;
}
