/*
 * Turns one packed sensor frame into three 16-bit channels in an image the caller has mapped.
 * After setup(), a read checks the settings, header and image size, fills a Development with
 * gains, noise, matrix and curve, and runs it in chunks of rows on the shared thread pool. The
 * work memory and the curve belong to the decoder and are reused, so one decoder must not run two
 * image reads at once.
 */
#include "ArriRawSDK/ImageDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "ArriRawSDK/ColorScience.h"
#include "ArriRawSDK/SensorData.h"
#include "Development.h"
#include "FrameLayout.h"
#include "ThreadPool.h"
#include "TransferCurve.h"
#include "WorkMemory.h"

namespace ArriRaw {

namespace {

// Threads a new decoder's development may use. ARRIRAW_SDK_THREADS (a stand-in knob for benchmarks that
// measure how decodes scale when each keeps to one thread) overrides the machine's hardware threads.
int DefaultNumCpus() {
  if (const char* knob = std::getenv("ARRIRAW_SDK_THREADS")) {
    // Text that is not a number gives 0 and falls through to the hardware count, as zero and
    // negative counts do.
    const int count = std::atoi(knob);
    if (count >= 1) return count;
  }
  // hardware_concurrency may return 0 when the count is not known, hence the floor of 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

struct ArriRawImageDecoder::Impl {
  ArriRawDecoderSettings settings;
  bool hasSetup = false;
  RenderMode renderMode = RenderMode::Cpu;
  int numCpus = DefaultNumCpus();
  ArriRawMemoryAllocator allocator{};
  detail::WorkBlock scratch;
  detail::TransferCurve curve;

  void releaseMemory() { scratch.release(); }
};

namespace {

struct OutputGeometry {
  int width, height, offsetX, offsetY;
};

// Size and position of the delivered picture inside the developed (full or half size) image.
OutputGeometry outputGeometry(const ArriRawDecoderSettings& s, int developedWidth, int developedHeight, int activeWidth,
                              int activeHeight) {
  // The default is the whole developed picture, kept when the mode is Downsampling or no active
  // size is recorded.
  OutputGeometry g{developedWidth, developedHeight, 0, 0};
  if (s.getDownscaleMode() == DownscaleMode::CenteredActiveImage && activeWidth > 0 && activeHeight > 0) {
    const int d = s.effectiveScaleDivisor();
    // The active size is in sensor pixels and is brought to the developed scale first. With a
    // divisor of 2, a sensor width of 3424 develops to 1712; an active width of 3392 gives 1696
    // and an offset of 8. The minimum keeps an active size larger than the sensor from producing a
    // negative offset.
    g.width = std::min(developedWidth, activeWidth / d);
    g.height = std::min(developedHeight, activeHeight / d);
    g.offsetX = (developedWidth - g.width) / 2;
    g.offsetY = (developedHeight - g.height) / 2;
  }
  return g;
}

}  // namespace

ArriRawImageDecoder::ArriRawImageDecoder() : mImpl(std::make_unique<Impl>()) {}

ArriRawImageDecoder::~ArriRawImageDecoder() { mImpl->releaseMemory(); }

// Keeps the settings even when they are refused; the image read validates them again and returns
// the same error before it touches any data.
ErrorValue ArriRawImageDecoder::setup(const ArriRawDecoderSettings& settings) {
  mImpl->settings = settings;
  mImpl->hasSetup = true;
  return settings.validate();
}

ErrorValue ArriRawImageDecoder::getSetup(ArriRawDecoderSettings& settings) const {
  // Filled in before setup() as well, then with default settings beside the InvalidState error.
  settings = mImpl->settings;
  return mImpl->hasSetup ? ErrorValue{} : ErrorValue(ErrorCode::InvalidState, "decoder has not been set up");
}

ErrorValue ArriRawImageDecoder::setRenderMode(RenderMode mode) {
  if (mode != RenderMode::Cpu) return ErrorValue(ErrorCode::NotSupported, "only CPU rendering is implemented");
  mImpl->renderMode = mode;
  return {};
}

RenderMode ArriRawImageDecoder::getRenderMode() const { return mImpl->renderMode; }

ErrorValue ArriRawImageDecoder::setNumCpus(int count) {
  if (count < 1) return ErrorValue(ErrorCode::InvalidArgument, "CPU count must be at least 1");
  mImpl->numCpus = count;
  return {};
}

int ArriRawImageDecoder::getNumCpus() const { return mImpl->numCpus; }

ErrorValue ArriRawImageDecoder::setAllocator(const ArriRawMemoryAllocator& allocator) {
  // Both callbacks or neither: a pair of nulls is accepted.
  if ((allocator.allocate == nullptr) != (allocator.release == nullptr)) {
    return ErrorValue(ErrorCode::InvalidArgument, "allocator needs both an allocation and a release callback");
  }
  // Work memory is given back before the callbacks change, so a block from the old allocator is
  // not carried over to the new one.
  mImpl->releaseMemory();
  mImpl->allocator = allocator;
  return {};
}

// Reads the header only and needs no setup(); the layout serves the check and is dropped.
ErrorValue ArriRawImageDecoder::read(RawImageMetadata& metadata, const void* data, std::uint64_t size) {
  detail::FrameLayout layout;
  return detail::parseFrame(data, size, metadata.arriFileHeader(), layout);
}

ErrorValue ArriRawImageDecoder::getFinalDimensions(int width, int height, int& finalWidth, int& finalHeight) const {
  if (width <= 0 || height <= 0) return ErrorValue(ErrorCode::InvalidArgument, "size must be positive");
  const ArriRawDecoderSettings& s = mImpl->settings;
  // Takes the active size from the settings, whereas the image read takes it from the frame's own
  // header. The two agree when the settings were filled from the same frame.
  const OutputGeometry g = outputGeometry(s, width, height, s.getActiveWidth(), s.getActiveHeight());
  finalWidth = g.width;
  finalHeight = g.height;
  return {};
}

ErrorValue ArriRawImageDecoder::read(RgbImageDataTpl<unsigned short int>& image, const void* data, std::uint64_t size) {
  Impl& impl = *mImpl;
  if (!image.isMapped()) return ErrorValue(ErrorCode::InvalidArgument, "image is not mapped");
  if (!impl.hasSetup) return ErrorValue(ErrorCode::InvalidState, "decoder has not been set up");
  const ArriRawDecoderSettings& s = impl.settings;
  if (ErrorValue e = s.validate(); e.isError()) return e;

  ArriRawMeta::ArriFileHeaderV3 header;
  detail::FrameLayout layout;
  if (ErrorValue e = detail::parseFrame(data, size, header, layout); e.isError()) return e;
  // Keeps the divisor of perCode below above zero.
  if (header.blackLevel >= kSensorWhiteCode) {
    return ErrorValue(ErrorCode::InvalidFile,
                      "black level " + std::to_string(header.blackLevel) + " is not below the white code 4095");
  }

  const int divisor = s.effectiveScaleDivisor();
  const int developedWidth = static_cast<int>(layout.width) / divisor;
  const int developedHeight = static_cast<int>(layout.height) / divisor;
  const OutputGeometry g = outputGeometry(s, developedWidth, developedHeight, static_cast<int>(header.activeImageWidth),
                                          static_cast<int>(header.activeImageHeight));
  // The sizes must match exactly, since rows are written straight into the caller's channels with
  // no scaling or clipping.
  if (image.width() != g.width || image.height() != g.height) {
    return ErrorValue(ErrorCode::InvalidArgument, "image is mapped as " + std::to_string(image.width()) + " x " +
                                                      std::to_string(image.height()) + " but the frame develops to " +
                                                      std::to_string(g.width) + " x " + std::to_string(g.height));
  }
  impl.curve = detail::TransferCurve::forEncoding(s.getColorEncoding(), s.getISO());

  detail::Development dev;
  // Points into the caller's buffer without a copy, so the buffer must stay valid until the read
  // returns.
  dev.stream = static_cast<const unsigned char*>(data) + layout.dataOffset;
  dev.streamSize = layout.dataSize;
  dev.sensorWidth = static_cast<int>(layout.width);
  dev.sensorHeight = static_cast<int>(layout.height);
  dev.black = static_cast<float>(header.blackLevel);
  const Rgb gains = developmentGains(header, s);
  // Scales codes so that white lands on 1 before the colour gain: with a black level of 256 the
  // factor is 1/3839, and code 4095 gives 3839/3839.
  const double perCode = 1.0 / (kSensorWhiteCode - static_cast<double>(header.blackLevel));
  for (int c = 0; c < 3; ++c) dev.gain[c] = static_cast<float>(gains[c] * perCode);
  // Takes the gains without perCode, because the noise model counts white as 1.
  dev.noise = detail::sensorNoise(gains);
  const Matrix3 m = alexaWideGamutTo(s.getColorSpace());
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) dev.matrix[i][j] = static_cast<float>(m[i][j]);
  }
  dev.curve = &impl.curve;
  dev.halfSize = divisor == 2;
  dev.outWidth = g.width;
  dev.outHeight = g.height;
  dev.offsetX = g.offsetX;
  dev.offsetY = g.offsetY;
  dev.red = image.red();
  dev.green = image.green();
  dev.blue = image.blue();

  detail::ThreadPool& pool = detail::ThreadPool::shared();
  const int threads = std::max(1, std::min(impl.numCpus, pool.helperCount() + 1));
  // A few chunks per thread even out the work; a chunk of the full-size path loads four extra rows.
  const int rowsPerChunk = std::max(8, (g.height + threads * 4 - 1) / (threads * 4));
  // With 1080 rows and 8 threads, rowsPerChunk is 34 and this gives 32 chunks, the last holding
  // the 26 rows from 1054.
  const int chunkCount = (g.height + rowsPerChunk - 1) / rowsPerChunk;
  const int slots = std::min(threads, chunkCount);
  // Rounded up to a multiple of 64, so each slot keeps the alignment developRows needs if the
  // first has it; 1000 bytes become 1024.
  const std::size_t slotBytes = (dev.scratchBytes() + 63) & ~std::size_t{63};
  if (ErrorValue e = impl.scratch.reserve(impl.allocator, slotBytes * static_cast<std::size_t>(slots)); e.isError()) {
    return e;
  }
  auto* scratch = static_cast<unsigned char*>(impl.scratch.data());
  // The demosaic expects the sensor's noise only as far as the frame shows it (a frame made without noise,
  // or noise already taken out, keeps its finest detail).
  if (!dev.halfSize) {
    // Uses the same scratch slots as the development, so it must finish before the chunks start.
    // The noise terms are variances, so the share is squared: a share of 0.5 scales them by 0.25.
    const float share = dev.measuredNoiseShare(scratch, slotBytes, slots), variance = share * share;
    for (int c = 0; c < 3; ++c) {
      dev.noise.shot[c] *= variance;
      dev.noise.read[c] *= variance;
    }
  }
  auto body = [&](int chunk, int slot) {
    const int begin = chunk * rowsPerChunk;
    const int end = std::min(g.height, begin + rowsPerChunk);
    // Scratch goes by slot, not by chunk: chunks that run at the same time need different slots,
    // and their output rows do not overlap.
    dev.developRows(begin, end, scratch + static_cast<std::size_t>(slot) * slotBytes);
  };
  pool.run(chunkCount, slots, body);
  return {};
}

}  // namespace ArriRaw
