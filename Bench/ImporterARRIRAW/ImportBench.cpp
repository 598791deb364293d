// Frames per second of the synchronous import through xImportEntry (read, develop, alpha, range scaling,
// crop, cache entry) beside the SDK's development of the same frame alone, at full and half size, and the
// latency of an import answered from the host's frame cache. The plug-in's own share is the difference.
//
// After the Google benchmarks, a summary measures in interleaved rounds: the plug-in's own part of an import
// (import minus the SDK's development) against the all-core memory bound of its own passes (one copy of the
// frame file, one in-place pass over the developed frame), with the stages timed alone beside it; a cache
// hit against a full import; and `osprane export` of 48 full frames to TIFF at --jobs 1 and at the core
// count, with the pictures compared byte for byte and the peak memory against its bound. --no-export leaves
// the export out; --rounds N sets the import rounds (default 15).
//
// The summary also times the road a clip takes: its frames imported one after the other from an empty cache
// and no idle frame memory, each new frame kept in the cache (fresh memory, as when an editor plays a clip
// for the first time), beside the warm frame above (the cache cleared before each import, so the frame lands
// in memory just given back), with the user and system CPU time per frame of each. The first pass over a
// clip cannot cost what the warm frame costs in the kernel: every page of a new frame is zeroed by the system
// when it is first written, and the summary prints that floor (a frame's worth of new memory written once,
// alone). A clip longer than the cache reaches a steady state where each new frame lets the oldest go; that
// road is timed too, with a cache of a few frames, the frames after the cache has filled.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <ArriClipWriter.h>
#include <ArriRawSDK/ArriRaw.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>
#include <HostKit/HostSuites.h>
#include <zilcore/threads/AsyncThreadedExecutor.h>
#include <zilcore/utility/MemoryRecycler.h>
#include <zilcore/utility/RecycledMemory.h>

#include "DecoderStateImpl.h"
#include "FrameFile.h"

namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

constexpr std::uint32_t kFrames = 12;  // all kept by the default cache budget at full size

// Owns the clip on disk, the loaded plug-in and one open instance of it. The destructor body runs
// before the members are destroyed, so the plug-in is still loaded when the instance is closed.
struct Fixture {
  fs::path folder = fs::temp_directory_path() / "osp-import-bench";
  std::vector<fs::path> files;
  std::unique_ptr<HostKit::Plugin> plugin;
  std::u16string path;
  std::uint64_t instance = 0;
  // The settings block as the plug-in filled it for this clip, handed back unchanged with each
  // import.
  unsigned char settings[32];
  // Frame 0 as bytes in memory, so that the SDK is timed without any file access.
  std::vector<std::uint8_t> frameFile;

  // The order matters: the clip must be on disk before it is opened, and OpenFile yields the
  // instance that GetClipInfo and the later imports pass on.
  Fixture() {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("3424x2202-2880");
    options.frameCount = kFrames;
    // The folder name is fixed, so whatever an interrupted run left there has to go first.
    fs::remove_all(folder);
    files = arimake::writeClip(options, folder);
    frameFile = arimake::makeFrameFile(options, 0);
    plugin = HostKit::Plugin::Load(HostKit::DefaultPluginFolder() / "ImporterARRIRAW.so");
    ImporterInfoRec info{};
    plugin->Initialize(info);
    path = BXT::MakeString(files[0].string());
    OpenFileRec open{};
    // Points into the member string, which lives as long as the fixture.
    open.path = path.c_str();
    open.cacheId = 1;
    std::uint64_t reference = 0;
    plugin->OpenFile(reference, open);
    instance = open.instance;
    auto clip = std::make_unique<ClipInfoRec>();
    std::memset(clip.get(), 0, sizeof(ClipInfoRec));
    clip->instance = instance;
    plugin->GetClipInfo(*clip);
    // The settings are copied out before the next call gives their block back to the host's memory
    // functions.
    std::memcpy(settings, clip->settings, 32);
    HostKit::HostMemoryFunctions()->dispose(clip->settings);
  }
  ~Fixture() {
    std::uint64_t reference = 0;
    plugin->CloseFile(reference, instance);
    fs::remove_all(folder);
  }

  // Imports one frame at the given width and returns its buffer, or null on failure. The caller
  // must release the buffer. Frame 3, for example, is asked for at time 30481920000.
  VPixHandle Import(std::uint32_t frame, std::int32_t width) {
    // The record keeps only the addresses of this format and of `out`, so both must stay alive
    // until ImportImage returns.
    FrameFormatRec format{width, 0, kDecoderPixelFormat};
    ImportImageRec record{};
    VPixHandle out = nullptr;
    record.instance = instance;
    record.time = static_cast<std::int64_t>(frame) * 10160640000;
    record.format = &format;
    record.outFrame = &out;
    record.settings = settings;
    if (plugin->ImportImage(record) != kResultNoError) return nullptr;
    return out;
  }
};

// Built on the first call and shared by the benchmarks and the summary. Each benchmark calls it
// ahead of its timed loop, so writing the clip and loading the plug-in are not measured.
Fixture& TheFixture() {
  static Fixture sFixture;
  return sFixture;
}

void BM_ImportThroughExport(benchmark::State& state) {
  Fixture& f = TheFixture();
  const auto divisor = static_cast<std::int32_t>(state.range(0));
  std::uint32_t frame = 0;
  for (auto _ : state) {
    // Runs inside the timed loop, so the clearing itself counts towards the import here; the
    // summary keeps it out of the timing.
    HostKit::ClearFrameCache();  // every import decodes
    // Walks through frames 0, 1, 2, 3, 0 and so on; divisor 2 asks for a width of 1440.
    VPixHandle out = f.Import(frame++ % kFrames, 2880 / divisor);
    benchmark::DoNotOptimize(out);
    HostKit::VPixSuite()->ReleaseBuffer(out);
  }
  // A rate counter is divided by the elapsed time, which is wall time because the benchmark is
  // registered with UseRealTime.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SdkDevelopmentAlone(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int divisor = static_cast<int>(state.range(0));
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  (void)decoder.read(metadata, f.frameFile.data(), f.frameFile.size());
  ArriRaw::ArriRawDecoderSettings settings;
  (void)settings.setFromFileHeader(metadata);
  if (divisor == 2) {
    (void)settings.setProxyMode(true);
    (void)settings.setProxyFactor(2);
  }
  (void)decoder.setup(settings);
  const int w = 3424 / divisor, h = 2202 / divisor;
  std::vector<unsigned short> pixels(static_cast<std::size_t>(w) * h * 4);
  using Channel = ArriRaw::ChannelDataTpl<unsigned short int>;
  const int rowBytes = w * 8;
  for (auto _ : state) {
    Channel red(pixels.data() + 2, 4, rowBytes), green(pixels.data() + 1, 4, rowBytes),
        blue(pixels.data(), 4, rowBytes);
    ArriRaw::RgbImageDataTpl<unsigned short int> image;
    (void)image.map(red, green, blue, h, w);
    (void)decoder.read(image, f.frameFile.data(), f.frameFile.size());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImportFromCache(benchmark::State& state) {
  Fixture& f = TheFixture();
  HostKit::ClearFrameCache();
  // Fills the cache with the one frame and width that the loop asks for. Its own buffer is
  // released at once, so the loop depends on the cache to keep the picture.
  HostKit::VPixSuite()->ReleaseBuffer(f.Import(0, 2880));
  for (auto _ : state) {
    VPixHandle out = f.Import(0, 2880);
    benchmark::DoNotOptimize(out);
    HostKit::VPixSuite()->ReleaseBuffer(out);
  }
}

// Arg is the divisor, 1 for full and 2 for half size. Real time is used because work done on other
// threads would not show in the calling thread's processor time.
BENCHMARK(BM_SdkDevelopmentAlone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportThroughExport)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of `work`. Work handed to other threads counts only if `work` waits for it, as
// OnAllCores does.
template <typename Work>
double Timed(const Work& work) {
  const auto start = Clock::now();
  work();
  return SecondsSince(start);
}

struct Spread {
  double median, low, high;  // median and the quartiles around it
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) {
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
  };
  return {at(0.5), at(0.25), at(0.75)};
}

// `work(i, n)` for i in [0, n) on every thread of the host's CPU-bound pool at once: the threads the
// plug-in's own passes run on.
void OnAllCores(const std::function<void(int, int)>& work) {
  const auto pool = zilcore::threads::GetCPUBoundExecutor();
  // At least one, because n is both the latch count and the divisor in Slice.
  const int n = std::max(1, pool->GetThreadCount());
  std::latch done(n);
  for (int i = 0; i < n; ++i) {
    // `i` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and stays valid because this function waits for the tasks.
    pool->Post([&, i] {
      work(i, n);
      done.count_down();
    });
  }
  // Blocks the calling thread, so a call from one of the pool's own threads could hold up the very
  // tasks it waits for.
  done.wait();
}

// Slice i of n of `total` bytes, in whole cache lines.
std::pair<std::size_t, std::size_t> Slice(std::size_t total, int i, int n) {
  // Rounds the share up to a multiple of 64 so that two threads do not split a 64-byte block
  // counted from the start. For 1000 bytes and 3 slices the part is 384, giving (0, 384), (384,
  // 384) and (768, 232).
  const std::size_t part = (total / static_cast<std::size_t>(n) + 63) & ~std::size_t{63};
  // Rounding up can use the bytes up before the last slice. Clamping the start makes such a slice
  // empty and keeps `total - begin` from wrapping: 100 bytes in 4 slices give lengths 64, 36, 0
  // and 0.
  const std::size_t begin = std::min(total, part * static_cast<std::size_t>(i));
  return {begin, std::min(total - begin, part)};
}

// What the plug-in's passes cannot beat on this machine: the frame file copied once and the developed
// picture read and written once in place, both split over every core.
struct MemoryBound {
  // Keeps a reference to the file's bytes, which must outlive this object. The copy's buffer is
  // zero-filled here, so its pages have been touched before the first timing.
  explicit MemoryBound(const std::vector<std::uint8_t>& file) : mFile(file), mCopy(file.size()) {}

  // The copy of the file alone.
  double TimeCopy() {
    return Timed([&] {
      OnAllCores([&](int i, int n) {
        const auto [begin, length] = Slice(mFile.size(), i, n);
        std::memcpy(mCopy.data() + begin, mFile.data() + begin, length);
      });
      // Keeps the copy from being optimized away, since nothing else reads it.
      benchmark::DoNotOptimize(mCopy.data());
    });
  }

  // The in-place pass over the developed picture alone.
  static double TimePass(std::vector<std::uint64_t>& developed) {
    return Timed([&] {
      OnAllCores([&](int i, int n) {
        // Slice counts in bytes. Its starts are multiples of 64 or the total, and both divide by
        // 8, so the word index below is exact.
        const auto [begin, length] = Slice(developed.size() * 8, i, n);
        std::uint64_t* word = developed.data() + begin / 8;
        // One load and one store for each 8-byte pixel. Setting a bit that is already set changes
        // nothing, so repeated rounds do the same work on the same buffer.
        for (std::size_t k = 0; k < length / 8; ++k) word[k] |= 0x8000000000000000ull;
      });
      benchmark::DoNotOptimize(developed.data());
    });
  }

  const std::vector<std::uint8_t>& mFile;
  std::vector<std::uint8_t> mCopy;
};

struct SizeResult {
  std::vector<double> import, sdk, own, bound, ratio, read, convert, pass, convertRatio;
  // Per frame: a clip's import with new frames kept, its ratio to the warm import, and the CPU times of both.
  std::vector<double> clip, clipRatio, clipUser, clipSystem, warmUser, warmSystem;
  // The same for the steady state of a clip longer than the cache, and the kernel's first write of a frame's
  // worth of new memory (system CPU time).
  std::vector<double> steady, steadyRatio, steadyUser, steadySystem, zeroSystem;
};

struct CpuTimes {
  double user, system;
};

CpuTimes CpuTimesOf(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

CpuTimes ProcessCpuTimes() { return CpuTimesOf(RUSAGE_SELF); }

// CPU time of the first write to `bytes` of new memory, mapped and advised by a recycler of its own as the
// process's recycler maps a frame (huge pages where the system offers them), averaged over a few blocks kept at
// once as a clip keeps its frames: what the kernel's zeroing of a new frame costs at the least. The thread's
// own clock, not its system time: that is counted in whole scheduler ticks, longer than a half-size frame's
// first write; the loop's own part (one store per 4 KiB) is a few microseconds.
double FirstWriteSystemSeconds(std::size_t bytes) {
  constexpr int kBlocks = 4;
  zilcore::utility::MemoryRecycler fresh(0);  // keeps nothing idle: every block is new, and goes back at once
  std::vector<void*> blocks;
  const auto threadSeconds = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
  };
  const double start = threadSeconds();
  for (int i = 0; i < kBlocks; ++i) {
    void* block = fresh.AllocateBlock(bytes, bytes);
    if (block == nullptr) std::abort();
    for (std::size_t offset = 0; offset < bytes; offset += 4096) static_cast<volatile char*>(block)[offset] = 1;
    blocks.push_back(block);
  }
  const double end = threadSeconds();
  for (void* block : blocks) fresh.RecycleBlock(block, bytes);
  return (end - start) / kBlocks;
}

// Per frame of a pass that imports `count` frames of the clip from `first` on (wrapping round it), each kept
// in the cache: the time, and the process's user and system CPU time.
struct KeptPass {
  double seconds, user, system;
};

KeptPass ImportKept(Fixture& f, std::uint32_t first, std::uint32_t count, std::int32_t width) {
  const CpuTimes start = ProcessCpuTimes();
  const double seconds = Timed([&] {
    for (std::uint32_t i = 0; i < count; ++i) {
      VPixHandle kept = f.Import((first + i) % kFrames, width);
      if (kept == nullptr) std::abort();
      HostKit::VPixSuite()->ReleaseBuffer(kept);
    }
  });
  const CpuTimes end = ProcessCpuTimes();
  return {seconds / count, (end.user - start.user) / count, (end.system - start.system) / count};
}

constexpr std::uint32_t kSteadyCacheFrames = 4;  // the cache of the steady-state pass holds this many frames
// Frames the steady-state pass times once its cache is full: the clip again and again, every frame new to a
// cache that holds a third of it. Enough of them that the split of its CPU time into user and system, which
// the system counts in scheduler ticks, is more than a few ticks at half size.
constexpr std::uint32_t kSteadyFrames = 32;

void PrintImportSummary(int rounds) {
  Fixture& f = TheFixture();
  const BXT::String framePath = BXT::MakeString(f.files[0].string());
  MemoryBound bound(f.frameFile);
  SizeResult results[2];
  std::vector<double> hits, hitRatio;
  struct Developed {
    std::int32_t width, height;
    std::vector<std::uint64_t> pixels;
    ArriRaw::ArriRawImageDecoder decoder;
  };
  Developed developed[2] = {{3424, 2202, {}, {}}, {1712, 1101, {}, {}}};
  for (int d = 1; d <= 2; ++d) {
    Developed& dev = developed[d - 1];
    dev.pixels.assign(static_cast<std::size_t>(dev.width) * dev.height, 0);
    ArriRaw::RawImageMetadata metadata;
    (void)dev.decoder.read(metadata, f.frameFile.data(), f.frameFile.size());
    ArriRaw::ArriRawDecoderSettings settings;
    (void)settings.setFromFileHeader(metadata);
    if (d == 2) {
      (void)settings.setProxyMode(true);
      (void)settings.setProxyFactor(2);
    }
    (void)dev.decoder.setup(settings);
  }
  for (int round = 0; round < rounds; ++round) {
    for (int d = 1; d <= 2; ++d) {
      Developed& dev = developed[d - 1];
      SizeResult& r = results[d - 1];
      const std::ptrdiff_t rowBytes = std::ptrdiff_t{dev.width} * 8;
      char* top = reinterpret_cast<char*>(dev.pixels.data()) + (dev.height - 1) * rowBytes;
      using Channel = ArriRaw::ChannelDataTpl<unsigned short int>;
      ArriRaw::RgbImageDataTpl<unsigned short int> image;
      (void)image.map(Channel(reinterpret_cast<unsigned short*>(top + 4), 4, -rowBytes),
                      Channel(reinterpret_cast<unsigned short*>(top + 2), 4, -rowBytes),
                      Channel(reinterpret_cast<unsigned short*>(top), 4, -rowBytes), dev.height, dev.width);
      const double sdk = Timed([&] { (void)dev.decoder.read(image, f.frameFile.data(), f.frameFile.size()); });
      const double convert = Timed([&] {
        if (!ARRIRAW::ConvertToHostRange(top, static_cast<std::int32_t>(rowBytes), dev.width, dev.height)) std::abort();
      });
      HostKit::ClearFrameCache();
      VPixHandle out = nullptr;
      const CpuTimes warmStart = ProcessCpuTimes();
      const double import = Timed([&] { out = f.Import(round % kFrames, 2880 / d); });
      const CpuTimes warmEnd = ProcessCpuTimes();
      if (out == nullptr) std::abort();
      HostKit::VPixSuite()->ReleaseBuffer(out);
      // The clip's road: every frame new and kept.
      HostKit::ClearFrameCache();
      zilcore::utility::MemoryRecycler::Get().Purge();
      const KeptPass clip = ImportKept(f, 0, kFrames, 2880 / d);
      if (HostKit::GetFrameCacheStats().frames != kFrames) std::abort();
      HostKit::ClearFrameCache();
      // A clip longer than the cache: once it is full, each new frame lets the oldest go.
      const std::size_t developedBytes = std::size_t{3424} / d * (2202 / d) * 8;
      const std::size_t budget = HostKit::GetFrameCacheBudget();
      zilcore::utility::MemoryRecycler::Get().Purge();
      HostKit::SetFrameCacheBudget(kSteadyCacheFrames * developedBytes + (developedBytes >> 1));
      for (std::uint32_t frame = 0; frame < kSteadyCacheFrames; ++frame) {
        HostKit::VPixSuite()->ReleaseBuffer(f.Import(frame, 2880 / d));
      }
      const KeptPass steady = ImportKept(f, kSteadyCacheFrames, kSteadyFrames, 2880 / d);
      if (HostKit::GetFrameCacheStats().frames != kSteadyCacheFrames) std::abort();
      HostKit::ClearFrameCache();
      HostKit::SetFrameCacheBudget(budget);
      r.steady.push_back(steady.seconds);
      r.steadyRatio.push_back(steady.seconds / import);
      r.steadyUser.push_back(steady.user);
      r.steadySystem.push_back(steady.system);
      r.zeroSystem.push_back(FirstWriteSystemSeconds(developedBytes));
      r.clip.push_back(clip.seconds);
      r.clipRatio.push_back(clip.seconds / import);
      r.clipUser.push_back(clip.user);
      r.clipSystem.push_back(clip.system);
      r.warmUser.push_back(warmEnd.user - warmStart.user);
      r.warmSystem.push_back(warmEnd.system - warmStart.system);
      const double read = Timed([&] {
        zilcore::utility::RecycledMemory block;
        if (ARRIRAW::ReadFrameFile(framePath, block) != ARRIRAW::FrameFileRead::kRead) std::abort();
      });
      const double pass = MemoryBound::TimePass(dev.pixels);
      const double limit = bound.TimeCopy() + pass;
      r.import.push_back(import);
      r.sdk.push_back(sdk);
      r.own.push_back(import - sdk);
      r.bound.push_back(limit);
      r.ratio.push_back((import - sdk) / limit);
      r.read.push_back(read);
      r.convert.push_back(convert);
      r.pass.push_back(pass);
      r.convertRatio.push_back(convert / pass);
    }
    // A hit right after a full import of the same frame, beside that import.
    VPixHandle out = f.Import(round % kFrames, 2880);
    HostKit::VPixSuite()->ReleaseBuffer(out);
    const double hit = Timed([&] { out = f.Import(round % kFrames, 2880); });
    HostKit::VPixSuite()->ReleaseBuffer(out);
    hits.push_back(hit);
    hitRatio.push_back(hit / results[0].import.back());
  }
  const auto ms = [](const std::vector<double>& v) {
    const Spread s = SpreadOf(v);
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f ms [%.2f-%.2f]", s.median * 1e3, s.low * 1e3, s.high * 1e3);
    return std::string(text);
  };
  std::printf(
      "\nImport summary: 3424x2202 frame (active 2880x1620), %d interleaved rounds, %d pool threads;"
      " medians [quartiles]\n",
      rounds, zilcore::threads::GetCPUBoundExecutor()->GetThreadCount());
  for (int d = 1; d <= 2; ++d) {
    const SizeResult& r = results[d - 1];
    const Spread ratio = SpreadOf(r.ratio);
    std::printf(
        "%s size: import %s, SDK development %s, plug-in's own part %s; stages alone: file read %s,"
        " alpha + 15-bit pass %s\n",
        d == 1 ? "full" : "half", ms(r.import).c_str(), ms(r.sdk).c_str(), ms(r.own).c_str(), ms(r.read).c_str(),
        ms(r.convert).c_str());
    std::printf("  own part / memory bound of its passes (%s): %.2f x [%.2f-%.2f]   target <= 1.25 x: %s\n",
                ms(r.bound).c_str(), ratio.median, ratio.low, ratio.high, ratio.median <= 1.25 ? "holds" : "MISSED");
    const Spread clipRatio = SpreadOf(r.clipRatio);
    std::printf(
        "  clip import, %u new frames kept: %s per frame = %.2f x [%.2f-%.2f] the warm import   target <= 1.25 x:"
        " %s\n",
        kFrames, ms(r.clip).c_str(), clipRatio.median, clipRatio.low, clipRatio.high,
        clipRatio.median <= 1.25 ? "holds" : "MISSED");
    const double clipSystemShare = SpreadOf(r.clipSystem).median / SpreadOf(r.clipUser).median;
    std::printf(
        "  CPU per frame: clip user %s, system %s (%.0f%% of user; target <= 10%%: %s); warm user %s,"
        " system %s\n",
        ms(r.clipUser).c_str(), ms(r.clipSystem).c_str(), clipSystemShare * 100,
        clipSystemShare <= 0.10 ? "holds" : "MISSED", ms(r.warmUser).c_str(), ms(r.warmSystem).c_str());
    const double zeroShare = SpreadOf(r.zeroSystem).median / SpreadOf(r.clipUser).median;
    std::printf(
        "  the kernel's first write of a new frame's memory alone: system %s per frame = %.0f%% of the clip's user"
        " time (the floor of the clip's share: its frames are new memory)\n",
        ms(r.zeroSystem).c_str(), zeroShare * 100);
    const Spread steadyRatio = SpreadOf(r.steadyRatio);
    const double steadySystemShare = SpreadOf(r.steadySystem).median / SpreadOf(r.steadyUser).median;
    std::printf(
        "  clip longer than a %u-frame cache, each new frame letting the oldest go: %s per frame = %.2f x [%.2f-%.2f]"
        " the warm import   target <= 1.25 x: %s\n",
        kSteadyCacheFrames, ms(r.steady).c_str(), steadyRatio.median, steadyRatio.low, steadyRatio.high,
        steadyRatio.median <= 1.25 ? "holds" : "MISSED");
    std::printf("    CPU per frame: user %s, system %s (%.0f%% of user; target <= 10%%: %s)\n",
                ms(r.steadyUser).c_str(), ms(r.steadySystem).c_str(), steadySystemShare * 100,
                steadySystemShare <= 0.10 ? "holds" : "MISSED");
    const Spread convertRatio = SpreadOf(r.convertRatio);
    std::printf("  alpha + 15-bit pass / one in-place pass over the developed frame (%s): %.2f x [%.2f-%.2f]\n",
                ms(r.pass).c_str(), convertRatio.median, convertRatio.low, convertRatio.high);
  }
  const Spread hit = SpreadOf(hitRatio);
  std::printf("cache hit %s = %.2f%% [%.2f-%.2f] of a full import   target <= 1%%: %s\n", ms(hits).c_str(),
              hit.median * 100, hit.low * 100, hit.high * 100, hit.median <= 0.01 ? "holds" : "MISSED");
}

struct ExportRun {
  double seconds;
  double peakBytes;
};

// One `osprane export` of the clip as its own process: wall time and peak resident memory.
ExportRun RunExport(const fs::path& clip, const fs::path& out, unsigned jobs) {
  fs::remove_all(out);
  const std::string program = (HostKit::ProgramFolder() / "osprane").string();
  std::vector<std::string> arguments = {program,     "export", clip.string(),        "--format",
                                        "tiff",      "--jobs", std::to_string(jobs), "--out",
                                        out.string()};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "osprane export --jobs %u failed\n", jobs);
    std::exit(1);
  }
  return {SecondsSince(start), static_cast<double>(usage.ru_maxrss) * 1024};
}

// Compares the number of entries first and then each file of `a` with its namesake in `b`. Both
// files of a pair are held in memory whole, one pair at a time.
bool SameFiles(const fs::path& a, const fs::path& b) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(a)) names.push_back(entry.path().filename());
  std::size_t inB = 0;
  for (const auto& entry : fs::directory_iterator(b)) inB += entry.is_regular_file() ? 1 : 0;
  if (names.size() != inB) return false;
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  for (const auto& name : names) {
    if (bytes(a / name) != bytes(b / name)) return false;
  }
  return true;
}

void PrintExportSummary() {
  constexpr std::uint32_t kExportFrames = 48;
  constexpr int kExportRounds = 2;
  const fs::path root = fs::temp_directory_path() / "osp-export-bench";
  fs::remove_all(root);
  arimake::ClipOptions options;
  options.geometry = *arimake::geometryPreset("3424x2202-2880");
  options.frameCount = kExportFrames;
  const auto files = arimake::writeClip(options, root / "clip");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> one, all, speedup, peak;
  bool same = true;
  for (int round = 0; round < kExportRounds; ++round) {
    // Alternate which goes first, so that neither always finds the page cache warmer.
    ExportRun single{}, parallel{};
    if (round % 2 == 0) {
      single = RunExport(files[0], root / "one", 1);
      parallel = RunExport(files[0], root / "all", cores);
    } else {
      parallel = RunExport(files[0], root / "all", cores);
      single = RunExport(files[0], root / "one", 1);
    }
    same = same && SameFiles(root / "one", root / "all");
    one.push_back(single.seconds);
    all.push_back(parallel.seconds);
    speedup.push_back(single.seconds / parallel.seconds);
    peak.push_back(parallel.peakBytes);
  }
  const double frameFile = static_cast<double>(fs::file_size(files[0]));
  const double developedFrame = 3424.0 * 2202 * 8;
  const double peakBound =
      static_cast<double>(HostKit::kDefaultFrameCacheBudget) + 2.0 * cores * (frameFile + developedFrame);
  const Spread s = SpreadOf(speedup);
  const double peakMax = *std::max_element(peak.begin(), peak.end());
  std::printf("\nExport summary: osprane export of %u full frames to TIFF, %d interleaved rounds\n", kExportFrames,
              kExportRounds);
  std::printf(
      "--jobs 1: %.2f s (%.1f fps); --jobs %u: %.2f s (%.1f fps); speed-up %.2f x [%.2f-%.2f]   target >= 6 x: %s\n",
      SpreadOf(one).median, kExportFrames / SpreadOf(one).median, cores, SpreadOf(all).median,
      kExportFrames / SpreadOf(all).median, s.median, s.low, s.high, s.median >= 6 ? "holds" : "MISSED");
  std::printf("pictures of both runs byte for byte the same: %s\n", same ? "yes" : "NO");
  std::printf(
      "peak memory at --jobs %u: %.0f MB; bound: cache budget %.0f MB + 2 x %u x (frame file %.1f MB + developed"
      " frame %.1f MB) = %.0f MB   %s\n",
      cores, peakMax / 1e6, static_cast<double>(HostKit::kDefaultFrameCacheBudget) / 1e6, cores, frameFile / 1e6,
      developedFrame / 1e6, peakBound / 1e6, peakMax <= peakBound ? "holds" : "MISSED");
  fs::remove_all(root);
}

}  // namespace

// Takes out its own two options before the benchmark library sees the command line, because that
// library would report them as unrecognized.
int main(int argc, char** argv) {
  bool withExport = true;
  int rounds = 15;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--no-export") {
      withExport = false;
    } else if (argument == "--rounds" && i + 1 < argc) {
      // Skips the value as well as the option. Text that is not a number reads as 0 and becomes 1
      // round. A final --rounds without a value goes to the branch below and is reported as
      // unrecognized.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      // Closes the gaps in place. `kept` never passes `i`, so no argument is overwritten before it
      // is read.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintImportSummary(rounds);
  if (withExport) PrintExportSummary();
  return 0;
}
