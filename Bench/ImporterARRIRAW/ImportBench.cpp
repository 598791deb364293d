// Frames per second of the synchronous import through xImportEntry (read, develop, alpha, range scaling,
// crop, cache entry) beside the SDK's development of the same frame alone, at full and half size, and the
// latency of an import answered from the host's frame cache. The plug-in's own share is the difference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <ArriClipWriter.h>
#include <ArriRawSDK/ArriRaw.h>
#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Plugin.h>
#include <HostKit/Suites.h>

namespace {

using namespace ImporterAPI;
namespace fs = std::filesystem;

constexpr std::uint32_t kFrames = 4;

struct Fixture {
  fs::path folder = fs::temp_directory_path() / "osp-import-bench";
  std::vector<fs::path> files;
  std::unique_ptr<HostKit::Plugin> plugin;
  std::u16string path;
  std::uint64_t instance = 0;
  unsigned char settings[32];
  std::vector<std::uint8_t> frameFile;

  Fixture() {
    arimake::ClipOptions options;
    options.geometry = *arimake::geometryPreset("3424x2202-2880");
    options.frameCount = kFrames;
    fs::remove_all(folder);
    files = arimake::writeClip(options, folder);
    frameFile = arimake::makeFrameFile(options, 0);
    plugin = HostKit::Plugin::Load(HostKit::DefaultPluginFolder() / "ImporterARRIRAW.so");
    ImporterInfoRec info{};
    plugin->Initialize(info);
    path = BXT::MakeString(files[0].string());
    OpenFileRec open{};
    open.path = path.c_str();
    open.cacheId = 1;
    std::uint64_t reference = 0;
    plugin->OpenFile(reference, open);
    instance = open.instance;
    auto clip = std::make_unique<ClipInfoRec>();
    std::memset(clip.get(), 0, sizeof(ClipInfoRec));
    clip->instance = instance;
    plugin->GetClipInfo(*clip);
    std::memcpy(settings, clip->settings, 32);
    HostKit::HostMemoryFunctions()->dispose(clip->settings);
  }
  ~Fixture() {
    std::uint64_t reference = 0;
    plugin->CloseFile(reference, instance);
    fs::remove_all(folder);
  }

  VPixHandle Import(std::uint32_t frame, std::int32_t width) {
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

Fixture& TheFixture() {
  static Fixture sFixture;
  return sFixture;
}

void BM_ImportThroughExport(benchmark::State& state) {
  Fixture& f = TheFixture();
  const auto divisor = static_cast<std::int32_t>(state.range(0));
  std::uint32_t frame = 0;
  for (auto _ : state) {
    HostKit::ClearFrameCache();  // every import decodes
    VPixHandle out = f.Import(frame++ % kFrames, 2880 / divisor);
    benchmark::DoNotOptimize(out);
    HostKit::VPixSuite()->ReleaseBuffer(out);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SdkDevelopmentAlone(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int divisor = static_cast<int>(state.range(0));
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  decoder.read(metadata, f.frameFile.data(), f.frameFile.size());
  ArriRaw::ArriRawDecoderSettings settings;
  settings.setFromFileHeader(metadata);
  if (divisor == 2) {
    settings.setProxyMode(true);
    settings.setProxyFactor(2);
  }
  decoder.setup(settings);
  const int w = 3424 / divisor, h = 2202 / divisor;
  std::vector<unsigned short> pixels(static_cast<std::size_t>(w) * h * 4);
  using Channel = ArriRaw::ChannelDataTpl<unsigned short int>;
  const int rowBytes = w * 8;
  for (auto _ : state) {
    Channel red(pixels.data() + 2, 4, rowBytes), green(pixels.data() + 1, 4, rowBytes), blue(pixels.data(), 4, rowBytes);
    ArriRaw::RgbImageDataTpl<unsigned short int> image;
    image.map(red, green, blue, h, w);
    decoder.read(image, f.frameFile.data(), f.frameFile.size());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ImportFromCache(benchmark::State& state) {
  Fixture& f = TheFixture();
  HostKit::ClearFrameCache();
  HostKit::VPixSuite()->ReleaseBuffer(f.Import(0, 2880));
  for (auto _ : state) {
    VPixHandle out = f.Import(0, 2880);
    benchmark::DoNotOptimize(out);
    HostKit::VPixSuite()->ReleaseBuffer(out);
  }
}

BENCHMARK(BM_SdkDevelopmentAlone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportThroughExport)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportFromCache)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
