// The asynchronous import beside the synchronous one, in one run with the modes interleaved round by round:
// frames per second over a whole 3424 × 2202 clip (active 2880 × 1620) from an empty cache, full and half
// size, at several counts of requests in flight; the CPU bound of the machine from the user CPU time of one
// synchronous import; the scaling with the SDK held to one thread per development; and (--memory) the
// cache and resident memory of a long clip under a cache budget.
//
// Every pass keeps every frame of the clip in the cache. The pass that counts starts as a clip's first pass
// does, from an empty cache and no idle frame memory, so its new frames are fresh memory; right after it, the
// warm pass does the same over the memory the first one gave back (the recycler is let keep a whole clip's
// frames for this). Each prints its user and system CPU time per frame. The first pass's frames are new
// memory, which the system zeroes as it is first written: that is kernel time no reuse can save. A clip
// longer than the cache reaches a steady state where each new frame lets the oldest go: the steady columns
// give what a frame costs there, by the difference of two passes of different lengths under a small cache.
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
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <zilcore/utility/MemoryRecycler.h>

#include "ClipSession.h"
#include "FrameSource.h"

namespace {

namespace fs = std::filesystem;

struct CpuTimes {
  double user = 0, system = 0;
};

CpuTimes ProcessCpuTimes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

std::size_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(std::strlen(field)))) * 1024;
  }
  return 0;
}

// A pass's frames, its time and CPU time, and the frames it decoded more than once.
struct Pass {
  std::uint32_t frames = 0;
  double seconds = 0;
  CpuTimes cpu{};
  std::uint32_t redecoded = 0;

  double fps() const { return seconds > 0 ? frames / seconds : 0; }
  CpuTimes perFrame() const { return {cpu.user / frames, cpu.system / frames}; }
};

// What one frame of the clip costs the cache: its developed picture and its file's bytes.
std::size_t FrameBytes(bool half, std::size_t frameFile) {
  return std::size_t{3424 / (half ? 2u : 1u)} * (2202 / (half ? 2u : 1u)) * 8 + frameFile;
}

// One pass over the first `frames` frames of the clip from an empty cache under `budget`, from no idle frame
// memory (`fresh`) or from what the recycler holds; 0 in flight is the synchronous import.
Pass RunPass(const osprane::ClipSession& session, bool half, std::uint32_t inFlight, std::size_t budget,
             std::uint32_t frames, bool fresh = true) {
  HostKit::ClearFrameCache();
  HostKit::SetFrameCacheBudget(budget);
  if (fresh) zilcore::utility::MemoryRecycler::Get().Purge();
  const CpuTimes cpu = ProcessCpuTimes();
  const auto start = std::chrono::steady_clock::now();
  std::uint32_t redecoded = 0;
  {
    auto source = inFlight == 0 ? osprane::MakeSyncFrameSource(session, half, 0, frames - 1)
                                : osprane::MakeAsyncFrameSource(session, half, 0, frames - 1, inFlight);
    for (std::uint32_t frame = 0; frame < frames; ++frame) (void)source->Next();
    redecoded = source->Redecoded();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CpuTimes end = ProcessCpuTimes();
  HostKit::ClearFrameCache();
  return {frames, seconds, {end.user - cpu.user, end.system - cpu.system}, redecoded};
}

// The steady state of a clip longer than the cache, by difference: two passes under the same cache of
// 2 × (in flight) + 2 frames (half of which may wait in flight, as the asynchronous source allows), the
// shorter one until the cache is full and a whole window more was requested, the longer one kSteadyTimed
// frames further. What the longer pass costs more is what those frames cost once every new frame lets the
// oldest go: the filling, the first window and the draining at the end are in both. Both fill from memory
// the recycler holds (a shorter pass before them leaves it what a pass holds), so that the filling costs the
// same in both: new memory makes a fill's system time vary far more than the steady frames cost. The steady
// frames outnumber the idle blocks, so they run on the memory that the frames leaving the cache give back.
constexpr std::uint32_t kSteadyTimed = 48;

std::uint32_t SteadyCacheFrames(std::uint32_t inFlight) { return 2 * std::max(inFlight, 1u) + 2; }

std::uint32_t SteadyShortPass(std::uint32_t inFlight) { return SteadyCacheFrames(inFlight) + std::max(inFlight, 1u); }

Pass SteadyPass(const osprane::ClipSession& session, bool half, std::uint32_t inFlight, std::size_t frameBytes) {
  const std::size_t budget = SteadyCacheFrames(inFlight) * frameBytes + frameBytes / 2;
  const std::uint32_t shorter = SteadyShortPass(inFlight);
  (void)RunPass(session, half, inFlight, budget, shorter, false);  // leaves the recycler what a pass holds
  const Pass a = RunPass(session, half, inFlight, budget, shorter, false);
  const Pass b = RunPass(session, half, inFlight, budget, shorter + kSteadyTimed, false);
  return {kSteadyTimed,
          b.seconds - a.seconds,
          {b.cpu.user - a.cpu.user, b.cpu.system - a.cpu.system},
          a.redecoded + b.redecoded};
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
void Throughput(const osprane::ClipSession& session, std::uint32_t passFrames, int rounds,
                const std::vector<std::uint32_t>& counts, std::uint32_t cores, std::size_t frameFile, const char* title,
                bool withSteady) {
  using Key = std::pair<bool, std::uint32_t>;
  std::map<Key, std::vector<double>> fps, ratio, keptOverWarm, user, system, warmUser, warmSystem, redecoded;
  std::map<Key, std::vector<double>> steadyOverWarm, steadyUser, steadySystem;
  std::vector<double> cpuPerFrame;
  const std::uint32_t frames = std::min(session.FrameCount(), passFrames);
  auto& recycler = zilcore::utility::MemoryRecycler::Get();
  const std::size_t recyclerBudget = recycler.GetByteBudget();
  // Room for a whole pass's frames, and for what a steady pass holds (its cache and its frames in flight), so
  // that the warm and steady passes fill from memory given back.
  const std::uint32_t most = *std::max_element(counts.begin(), counts.end());
  const std::uint32_t held = withSteady ? std::max(frames, SteadyShortPass(most)) : frames;
  recycler.SetByteBudget((held + 2) * FrameBytes(false, frameFile));
  for (int round = 0; round < rounds; ++round) {
    for (const bool half : {false, true}) {
      const std::size_t frameBytes = FrameBytes(half, frameFile);
      std::map<std::uint32_t, double> thisRound;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::uint32_t n = counts[(i + static_cast<std::size_t>(round)) % counts.size()];
        // Every frame stays, and the requests in flight are never held back by the budget.
        const std::size_t budget = (std::max(frames, 2 * n) + 2) * frameBytes;
        const Pass kept = RunPass(session, half, n, budget, frames);
        const Pass warm = RunPass(session, half, n, budget, frames, false);
        Pass steady{};
        if (withSteady && SteadyShortPass(n) + kSteadyTimed <= session.FrameCount()) {
          steady = SteadyPass(session, half, n, frameBytes);
        }
        const Key key{half, n};
        thisRound[n] = kept.fps();
        keptOverWarm[key].push_back(warm.fps() / kept.fps());
        user[key].push_back(kept.perFrame().user);
        system[key].push_back(kept.perFrame().system);
        warmUser[key].push_back(warm.perFrame().user);
        warmSystem[key].push_back(warm.perFrame().system);
        redecoded[key].push_back(kept.redecoded + warm.redecoded + steady.redecoded);
        if (steady.fps() > 0) {
          steadyOverWarm[key].push_back(warm.fps() / steady.fps());
          steadyUser[key].push_back(steady.perFrame().user);
          steadySystem[key].push_back(steady.perFrame().system);
        }
        // The CPU bound counts the work the import does: user time of the warm synchronous import.
        if (n == 0 && !half) cpuPerFrame.push_back(warm.perFrame().user);
      }
      for (const auto& [n, value] : thisRound) {
        fps[{half, n}].push_back(value);
        ratio[{half, n}].push_back(value / thisRound[0]);
      }
    }
  }
  recycler.SetByteBudget(recyclerBudget);
  std::printf("\n%s (%d rounds, %u frames per pass, new frames kept; medians, spread min-max)\n", title, rounds,
              frames);
  std::printf("%-6s %-14s %8s %9s %11s %15s %11s %18s %8s %18s %13s %11s %18s %8s %8s\n", "size", "mode", "fps",
              "vs sync", "spread", "time vs warm", "spread", "CPU ms/frame u+s", "sys/user", "warm u+s",
              "steady vs warm", "spread", "steady u+s", "sys/user", "redec.");
  for (const bool half : {false, true}) {
    for (const std::uint32_t n : counts) {
      const Key key{half, n};
      char cpu[32], warmCpu[32];
      std::snprintf(cpu, sizeof(cpu), "%.1f + %.1f", Median(user[key]) * 1e3, Median(system[key]) * 1e3);
      std::snprintf(warmCpu, sizeof(warmCpu), "%.1f + %.1f", Median(warmUser[key]) * 1e3,
                    Median(warmSystem[key]) * 1e3);
      char steadyCpu[32] = "-", steadyRatio[16] = "-", steadyShare[16] = "-";
      std::string steadySpread = "-";
      if (!steadyUser[key].empty()) {
        std::snprintf(steadyCpu, sizeof(steadyCpu), "%.1f + %.1f", Median(steadyUser[key]) * 1e3,
                      Median(steadySystem[key]) * 1e3);
        std::snprintf(steadyRatio, sizeof(steadyRatio), "%.2fx", Median(steadyOverWarm[key]));
        std::snprintf(steadyShare, sizeof(steadyShare), "%.0f%%",
                      Median(steadySystem[key]) / Median(steadyUser[key]) * 100);
        steadySpread = Spread(steadyOverWarm[key]);
      }
      char share[16];
      std::snprintf(share, sizeof(share), "%.0f%%", Median(system[key]) / Median(user[key]) * 100);
      std::printf("%-6s %-14s %8.1f %8.2fx %11s %14.2fx %11s %18s %8s %18s %13s %11s %18s %8s %8.0f\n",
                  half ? "half" : "full", ModeName(n).c_str(), Median(fps[key]), Median(ratio[key]),
                  Spread(ratio[key]).c_str(), Median(keptOverWarm[key]), Spread(keptOverWarm[key]).c_str(), cpu, share,
                  warmCpu, steadyRatio, steadySpread.c_str(), steadyCpu, steadyShare,
                  *std::max_element(redecoded[key].begin(), redecoded[key].end()));
    }
  }
  const double cpu = Median(cpuPerFrame);
  const double bound = cores / cpu;
  std::printf(
      "user CPU time of one warm synchronous full import: %.1f ms; CPU bound at %u cores: %.1f fps; "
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
  const Pass pass = RunPass(session, false, inFlight, budget, session.FrameCount());
  done = true;
  sampler.join();
  const std::size_t peak = StatusBytes("VmHWM:");
  const std::size_t developed = std::size_t{3424} * 2202 * 8;
  const std::size_t bound =
      start + budget + zilcore::utility::MemoryRecycler::kDefaultByteBudget + inFlight * (frameFile + developed);
  std::printf(
      "\nmemory, %u frames, N=%u, budget %zu MiB: %.1f fps; cache bytes at most %zu MiB (budget %zu); "
      "peak RSS %zu MiB, start %zu MiB, bound %zu MiB\n",
      session.FrameCount(), inFlight, budget >> 20, pass.fps(), highestCache >> 20, budget >> 20, peak >> 20,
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
    if (argument == "--frames" && i + 1 < argc)
      frames = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    else if (argument == "--rounds" && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
    else if (argument == "--memory")
      memory = true;
  }
  const auto cores = std::max(1u, std::thread::hardware_concurrency());
  const fs::path folder = fs::temp_directory_path() / ("osp-async-bench-" + std::to_string(getpid()));
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  options.frameCount = memory ? 200 : std::max(frames, SteadyShortPass(cores) + kSteadyTimed);
  const auto files = arimake::writeClip(options, folder);
  const auto counts = InFlightCounts(cores);
  {
    osprane::ClipSession session(files.front(), HostKit::DefaultPluginFolder());
    if (memory) {
      Memory(session, cores, std::size_t{512} << 20, fs::file_size(files.front()));
    } else {
      Throughput(session, frames, rounds, counts, cores, fs::file_size(files.front()), "throughput", true);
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
    Throughput(session, frames, std::max(1, rounds / 2), scaling, cores, fs::file_size(files.front()),
               "SDK at one thread per development", false);
  }
  std::error_code error;
  fs::remove_all(folder, error);
  return 0;
}
