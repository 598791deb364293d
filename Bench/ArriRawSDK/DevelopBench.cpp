// Developing a 3424×2202 frame at full and half size, beside the memory bound of the same work: reading the
// packed frame once and writing the 16-bit output once, with plain copies on as many threads as the decoder
// uses. The summary at the end prints each development's ratio to its bound and half size against full size.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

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
    image.map({reinterpret_cast<unsigned short*>(top + 4), 4, -rowBytes},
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
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * bytesPerFrame / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Develop(benchmark::State& state, int divisor) {
  const Frame& f = frame();
  arimake::ClipOptions o;
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  decoder.read(metadata, f.file.data(), f.file.size());
  ArriRaw::ArriRawDecoderSettings s;
  s.setFromFileHeader(metadata);
  s.setDownsamplingSetting(1.0, 1.0, 100);
  if (divisor == 2) {
    s.setProxyMode(true);
    s.setProxyFactor(2);
  }
  decoder.setup(s);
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
  clock.record(divisor == 1 ? "full" : "half");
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
BENCHMARK_CAPTURE(BM_Develop, full, 1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MemoryBound, half, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Develop, half, 2)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& m = timings();
  std::printf("\n3424x2202 frame, %d threads (best time per frame; mean in brackets)\n", threadCount());
  for (const char* size : {"full", "half"}) {
    const auto dev = m.find(size);
    const auto bound = m.find(std::string("bound ") + size);
    if (dev != m.end() && bound != m.end()) {
      std::printf("%s size: %.2f ms per frame (%.2f), %.1f fps, %.0f MB/s; memory bound %.2f ms (%.2f): %.2f x the bound\n",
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
