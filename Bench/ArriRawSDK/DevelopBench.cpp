// Developing a 3424×2202 frame at full and half size, beside the memory bound of the same work: reading the
// packed frame once and writing the 16-bit output once, with plain copies on as many threads as the decoder
// uses. The summary at the end times every figure in interleaved rounds (so that other work on the machine
// falls on all of them alike) and prints each development's ratio to its bound, the time per output pixel on
// one thread, and half size against full size, with the targets beside them. The rounds also develop each
// size into a fresh buffer, as a host's new frame is: one from the host's memory recycler that holds no idle
// blocks (a mapping of its own, on huge pages where the system offers them) and one of plain 4 KiB pages, each
// against the reused buffer, with the CPU time (user and system) that each takes.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <zilcore/utility/MemoryRecycler.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"

namespace {

struct Frame {
  std::vector<std::uint8_t> file;
  std::size_t packedBytes = 0;
};

const Frame& frame() {
  static const Frame f = [] {
    arimake::ClipOptions o;
    o.geometry = *arimake::geometryPreset("3424x2202-2880");
    Frame fr;
    fr.file = arimake::makeFrameFile(o, 0);
    fr.packedBytes = fr.file.size() - 4096;
    return fr;
  }();
  return f;
}

// Bottom-up interleaved B, g, r, x output as the host provides it.
struct Output {
  int width = 0, height = 0;
  std::vector<std::uint16_t> pixels;
  ArriRaw::RgbImageDataTpl<unsigned short> image;

  Output(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(w) * 8;
    auto* top = reinterpret_cast<unsigned char*>(pixels.data()) + (h - 1) * rowBytes;
    (void)image.map({reinterpret_cast<unsigned short*>(top + 4), 4, -rowBytes},
                    {reinterpret_cast<unsigned short*>(top + 2), 4, -rowBytes},
                    {reinterpret_cast<unsigned short*>(top), 4, -rowBytes}, h, w);
  }
  std::size_t bytes() const { return pixels.size() * sizeof(std::uint16_t); }
};

// A fixed group of threads running one function on every member at once.
class ThreadGroup {
 public:
  explicit ThreadGroup(int n) : mCount(n), mStart(n + 1), mDone(n + 1) {
    for (int i = 0; i < n; ++i) {
      mThreads.emplace_back([this, i] {
        for (;;) {
          mStart.arrive_and_wait();
          if (mStop) return;
          mWork(i, mCount);
          mDone.arrive_and_wait();
        }
      });
    }
  }
  ~ThreadGroup() {
    mStop = true;
    mStart.arrive_and_wait();
    for (auto& t : mThreads) t.join();
  }
  void run(std::function<void(int, int)> work) {
    mWork = std::move(work);
    mStart.arrive_and_wait();
    mDone.arrive_and_wait();
  }

 private:
  int mCount;
  std::barrier<> mStart, mDone;
  std::function<void(int, int)> mWork;
  bool mStop = false;
  std::vector<std::thread> mThreads;
};

int threadCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

ThreadGroup& group() {
  static ThreadGroup g(threadCount());
  return g;
}

struct Timing {
  double mean = 0;
  double best = 0;
};

// Per-frame times by name; the best time is what the summary compares, since other work on the machine only
// ever adds to a time.
std::map<std::string, Timing>& timings() {
  static std::map<std::string, Timing> m;
  return m;
}

class FrameClock {
 public:
  void start() { mStart = std::chrono::steady_clock::now(); }
  void stop() {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
    mTotal += t;
    mBest = mCount++ == 0 ? t : std::min(mBest, t);
  }
  void record(const std::string& name) const { timings()[name] = {mTotal / std::max(1, mCount), mBest}; }

 private:
  std::chrono::steady_clock::time_point mStart;
  double mTotal = 0;
  double mBest = 0;
  int mCount = 0;
};

// Reads the packed frame (copying it) and writes the whole output, each split over the threads.
void memoryBound(const Frame& f, std::vector<std::uint8_t>& packedCopy, Output& out) {
  group().run([&](int i, int n) {
    auto slice = [&](std::size_t total, std::size_t& begin, std::size_t& length) {
      const std::size_t part = (total / n + 63) & ~std::size_t{63};
      begin = std::min(total, part * i);
      length = std::min(total - begin, part);
    };
    std::size_t b, l;
    slice(f.packedBytes, b, l);
    std::memcpy(packedCopy.data() + b, f.file.data() + 4096 + b, l);
    slice(out.bytes(), b, l);
    std::memset(reinterpret_cast<unsigned char*>(out.pixels.data()) + b, 0x5A, l);
  });
}

void setCounters(benchmark::State& state, std::size_t bytesPerFrame) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * bytesPerFrame / 1e6, benchmark::Counter::kIsRate);
}

// A decoder set up for the frame at full (divisor 1) or half size, on `threads` threads (0: the SDK's default).
void setUp(ArriRaw::ArriRawImageDecoder& decoder, int divisor, int threads) {
  const Frame& f = frame();
  ArriRaw::RawImageMetadata metadata;
  (void)decoder.read(metadata, f.file.data(), f.file.size());
  ArriRaw::ArriRawDecoderSettings s;
  (void)s.setFromFileHeader(metadata);
  (void)s.setDownsamplingSetting(1.0, 1.0, 100);
  if (divisor == 2) {
    (void)s.setProxyMode(true);
    (void)s.setProxyFactor(2);
  }
  (void)decoder.setup(s);
  if (threads > 0) (void)decoder.setNumCpus(threads);
}

void BM_Develop(benchmark::State& state, int divisor, int threads) {
  const Frame& f = frame();
  ArriRaw::ArriRawImageDecoder decoder;
  setUp(decoder, divisor, threads);
  Output out(3424 / divisor, 2202 / divisor);
  FrameClock clock;
  for (auto _ : state) {
    clock.start();
    const ArriRaw::ErrorValue e = decoder.read(out.image, f.file.data(), f.file.size());
    clock.stop();
    if (e.isError()) state.SkipWithError(e.message().c_str());
    benchmark::DoNotOptimize(out.pixels.data());
  }
  setCounters(state, f.packedBytes + out.bytes());
  clock.record(std::string(divisor == 1 ? "full" : "half") + (threads == 1 ? ", one thread" : ""));
}

void BM_MemoryBound(benchmark::State& state, int divisor) {
  const Frame& f = frame();
  std::vector<std::uint8_t> packedCopy(f.packedBytes);
  Output out(3424 / divisor, 2202 / divisor);
  memoryBound(f, packedCopy, out);  // first touch outside the timing
  FrameClock clock;
  for (auto _ : state) {
    clock.start();
    memoryBound(f, packedCopy, out);
    clock.stop();
    benchmark::DoNotOptimize(packedCopy.data());
    benchmark::DoNotOptimize(out.pixels.data());
  }
  setCounters(state, f.packedBytes + out.bytes());
  clock.record(divisor == 1 ? "bound full" : "bound half");
}

BENCHMARK_CAPTURE(BM_MemoryBound, full, 1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Develop, full, 1, 0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MemoryBound, half, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Develop, half, 2, 0)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Develop, full_one_thread, 1, 1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

// Interleaved rounds: in each round every figure is timed once (the best of three frames), so a busy moment of
// the machine falls on all of them; the ratios are taken within each round.
struct Rounds {
  std::map<std::string, std::vector<double>> seconds;
  std::map<std::string, std::vector<double>> user, system;  // CPU seconds per frame, all threads
  std::vector<double> ratio(const std::string& a, const std::string& b) const {
    std::vector<double> r;
    for (std::size_t i = 0; i < seconds.at(a).size(); ++i) r.push_back(seconds.at(a)[i] / seconds.at(b)[i]);
    return r;
  }
};

struct Spread {
  double median, low, high;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// An output over memory never touched before: from a recycler that keeps nothing idle (the host's road for a
// new frame), or straight from the system in 4 KiB pages.
class FreshOutput {
 public:
  FreshOutput(int w, int h, bool smallPages) : mBytes(static_cast<std::size_t>(w) * h * 8), mSmallPages(smallPages) {
    mBlock = smallPages ? mmap(nullptr, mBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : sNothingIdle.AllocateBlock(mBytes, mBytes);
    if (mBlock == MAP_FAILED) mBlock = nullptr;
    if (smallPages && mBlock != nullptr) (void)madvise(mBlock, mBytes, MADV_NOHUGEPAGE);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(w) * 8;
    auto* top = static_cast<unsigned char*>(mBlock) + (h - 1) * rowBytes;
    (void)image.map({reinterpret_cast<unsigned short*>(top + 4), 4, -rowBytes},
                    {reinterpret_cast<unsigned short*>(top + 2), 4, -rowBytes},
                    {reinterpret_cast<unsigned short*>(top), 4, -rowBytes}, h, w);
  }
  ~FreshOutput() {
    if (mBlock == nullptr) return;
    if (mSmallPages) {
      munmap(mBlock, mBytes);
    } else {
      sNothingIdle.RecycleBlock(mBlock, mBytes);
    }
  }
  FreshOutput(const FreshOutput&) = delete;
  FreshOutput& operator=(const FreshOutput&) = delete;
  ArriRaw::RgbImageDataTpl<unsigned short> image;

 private:
  static inline zilcore::utility::MemoryRecycler sNothingIdle{0};
  std::size_t mBytes;
  bool mSmallPages;
  void* mBlock;
};

double cpuSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

Rounds interleavedRounds(int count) {
  const Frame& f = frame();
  std::vector<std::uint8_t> packedCopy(f.packedBytes);
  Output fullOut(3424, 2202), halfOut(1712, 1101);
  ArriRaw::ArriRawImageDecoder full, half, fullOne;
  setUp(full, 1, 0);
  setUp(half, 2, 0);
  setUp(fullOne, 1, 1);
  struct Item {
    const char* name;
    std::function<void()> run;
  };
  // The fresh buffers are given back outside the timing (mapping one takes microseconds): what is timed is the
  // development with its first writes into them.
  std::vector<std::unique_ptr<FreshOutput>> made;
  auto fresh = [&made](int w, int h, bool smallPages) -> FreshOutput& {
    return *made.emplace_back(std::make_unique<FreshOutput>(w, h, smallPages));
  };
  const std::vector<Item> items = {
      {"bound full", [&] { memoryBound(f, packedCopy, fullOut); }},
      {"full", [&] { (void)full.read(fullOut.image, f.file.data(), f.file.size()); }},
      {"bound half", [&] { memoryBound(f, packedCopy, halfOut); }},
      {"half", [&] { (void)half.read(halfOut.image, f.file.data(), f.file.size()); }},
      {"full, one thread", [&] { (void)fullOne.read(fullOut.image, f.file.data(), f.file.size()); }},
      {"full, fresh", [&] { (void)full.read(fresh(3424, 2202, false).image, f.file.data(), f.file.size()); }},
      {"half, fresh", [&] { (void)half.read(fresh(1712, 1101, false).image, f.file.data(), f.file.size()); }},
      {"full, fresh 4 KiB pages",
       [&] { (void)full.read(fresh(3424, 2202, true).image, f.file.data(), f.file.size()); }},
      {"half, fresh 4 KiB pages",
       [&] { (void)half.read(fresh(1712, 1101, true).image, f.file.data(), f.file.size()); }},
  };
  for (const Item& item : items) item.run();  // first touch of every buffer outside the timing
  made.clear();
  Rounds r;
  for (int round = 0; round < count; ++round) {
    for (const Item& item : items) {
      double best = 1e9;
      const int runs = std::string(item.name) == "full, one thread" ? 1 : 3;
      rusage before{}, after{};
      double user = 0, system = 0;
      for (int k = 0; k < runs; ++k) {
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        item.run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        getrusage(RUSAGE_SELF, &after);
        user += cpuSeconds(after.ru_utime) - cpuSeconds(before.ru_utime);
        system += cpuSeconds(after.ru_stime) - cpuSeconds(before.ru_stime);
        made.clear();
      }
      r.seconds[item.name].push_back(best);
      r.user[item.name].push_back(user / runs);
      r.system[item.name].push_back(system / runs);
    }
  }
  return r;
}

void printRounds(const Rounds& r, int count) {
  std::printf("\ninterleaved: %d rounds, 3424x2202 frame, %d threads; median [lowest, highest] over the rounds\n",
              count, threadCount());
  for (const auto& [name, times] : r.seconds) {
    const Spread s = spread(times);
    const Spread u = spread(r.user.at(name)), k = spread(r.system.at(name));
    std::printf("  %-24s %8.2f ms [%.2f, %.2f]   CPU user %.1f ms [%.1f, %.1f], system %.1f ms [%.1f, %.1f]\n",
                name.c_str(), s.median * 1e3, s.low * 1e3, s.high * 1e3, u.median * 1e3, u.low * 1e3, u.high * 1e3,
                k.median * 1e3, k.low * 1e3, k.high * 1e3);
  }
  for (const char* size : {"full", "half"}) {
    for (const char* kind : {"fresh", "fresh 4 KiB pages"}) {
      const Spread f = spread(r.ratio(std::string(size) + ", " + kind, size));
      std::printf("  %s size into a %s buffer / into the reused one: %.2f [%.2f, %.2f]   target <= 1.5    %s\n", size,
                  kind, f.median, f.low, f.high, f.median <= 1.5 ? "met" : "MISSED");
    }
  }
  const Spread full = spread(r.ratio("full", "bound full"));
  const Spread half = spread(r.ratio("half", "bound half"));
  std::vector<double> perPixel;
  for (double t : r.seconds.at("full, one thread")) perPixel.push_back(t / (3424.0 * 2202.0) * 1e9);
  const Spread one = spread(perPixel);
  std::printf("  full size / its all-core memory bound: %.2f [%.2f, %.2f]   target <= 4    %s\n", full.median, full.low,
              full.high, full.median <= 4.0 ? "met" : "MISSED");
  std::printf("  half size / its all-core memory bound: %.2f [%.2f, %.2f]\n", half.median, half.low, half.high);
  std::printf("  full size on one thread: %.2f ns per output pixel [%.2f, %.2f]   target <= 5    %s\n", one.median,
              one.low, one.high, one.median <= 5.0 ? "met" : "MISSED");
  const Spread speedUp = spread(r.ratio("full", "half"));
  std::printf("  half size is %.2f x faster than full size [%.2f, %.2f]\n", speedUp.median, speedUp.low, speedUp.high);
}

int main(int argc, char** argv) {
  // --rounds N (ours) before Google Benchmark's own flags; --rounds 0 skips the interleaved summary.
  int rounds = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--rounds") {
      rounds = std::max(0, std::atoi(argv[i + 1]));
      for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
      argc -= 2;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (rounds > 0) printRounds(interleavedRounds(rounds), rounds);
  const auto& m = timings();
  std::printf("\n3424x2202 frame, %d threads (best time per frame; mean in brackets)\n", threadCount());
  for (const char* size : {"full", "half"}) {
    const auto dev = m.find(size);
    const auto bound = m.find(std::string("bound ") + size);
    if (dev != m.end() && bound != m.end()) {
      std::printf(
          "%s size: %.2f ms per frame (%.2f), %.1f fps, %.0f MB/s; memory bound %.2f ms (%.2f): %.2f x the bound\n",
          size, dev->second.best * 1e3, dev->second.mean * 1e3, 1.0 / dev->second.best,
          (frame().packedBytes + 3424.0 * 2202 * 8 / ((size[0] == 'f') ? 1 : 4)) / dev->second.best / 1e6,
          bound->second.best * 1e3, bound->second.mean * 1e3, dev->second.best / bound->second.best);
    }
  }
  if (m.count("full") && m.count("half")) {
    std::printf("half size is %.2f x faster than full size\n", m.at("full").best / m.at("half").best);
  }
  return 0;
}
