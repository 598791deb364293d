// The decoder state from inside: its pools, its settings objects, and decodes from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <ArriClipWriter.h>
#include <HostKit/HostSuites.h>
#include <HostKit/SuiteRegistry.h>

#include "ArriHeader.h"
#include "DecoderStateImpl.h"
#include "FrameImport.h"
#include "host/SuiteCache.h"

namespace {

using namespace ARRIRAW;

struct Clip {
  arimake::ClipOptions options;
  std::vector<std::uint8_t> frame;
  ArriRaw::RawImageMetadata metadata;
};

Clip MakeClip(const char* geometry) {
  Clip clip;
  clip.options.geometry = *arimake::geometryPreset(geometry);
  clip.frame = arimake::makeFrameFile(clip.options, 0);
  ArriRaw::ArriRawImageDecoder parser;
  EXPECT_FALSE(parser.read(clip.metadata, clip.frame.data(), clip.frame.size()).isError());
  return clip;
}

class DecoderPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HostKit::InstallHostSuites();
    host::RegisterSuiteService(HostKit::SuiteService());
  }

  DecoderState& StateOf(const std::shared_ptr<ARRIRAWDecoderState>& state) {
    return *static_cast<DecoderState*>(state.get());
  }

  Clip mClip = MakeClip("small");
  ARRIRAWSourceSettings mSettings = MakeDefaultSourceSettings(mClip.metadata);
};

TEST_F(DecoderPool, RefusesWhatCannotBeDecoded) {
  EXPECT_EQ(CreateDecoderState(mClip.metadata, 0), nullptr);
  EXPECT_NE(CreateDecoderState(mClip.metadata, -1), nullptr);
  struct Case {
    std::size_t offset;
    std::uint32_t value;
  };
  // Zero sizes, an active image larger than the image, sizes no frame buffer can hold.
  for (const Case& c : {Case{20, 0}, Case{24, 0}, Case{44, 1000}, Case{48, 1000}, Case{20, 0x40000000}}) {
    ArriRaw::RawImageMetadata metadata = mClip.metadata;
    std::memcpy(reinterpret_cast<unsigned char*>(&metadata.arriFileHeader()) + c.offset, &c.value, 4);
    EXPECT_EQ(CreateDecoderState(metadata, 1), nullptr) << c.offset;
  }
}

TEST_F(DecoderPool, SettingsFollowTheHeaderAndTheDivisor) {
  auto state = CreateDecoderState(mClip.metadata, -1);
  DecoderState& s = StateOf(state);
  EXPECT_FALSE(s.Settings(1).getProxyMode());
  EXPECT_TRUE(s.Settings(2).getProxyMode());
  EXPECT_EQ(s.Settings(2).getProxyFactor(), 2);
  EXPECT_EQ(s.Settings(1).getDownscaleMode(), ArriRaw::DownscaleMode::Downsampling);

  Clip wide = MakeClip("3424x2202-3414");
  auto wideState = CreateDecoderState(wide.metadata, -1);
  for (int d : {1, 2}) {
    EXPECT_EQ(StateOf(wideState).Settings(d).getDownscaleMode(), ArriRaw::DownscaleMode::CenteredActiveImage);
  }

  // A record reaches only the settings of its divisor.
  ARRIRAWSourceSettings rec709 = mSettings;
  rec709.colorEncoding = 1;
  rec709.exposureIndex = 1600;
  EXPECT_FALSE(s.HasInvalidSettings(2, &rec709));
  EXPECT_EQ(s.Settings(2).getColorSpace(), ArriRaw::ColorSpace::Rec709);
  EXPECT_EQ(s.Settings(2).getISO(), 1600);
  EXPECT_EQ(s.Settings(1).getISO(), mSettings.exposureIndex);

  // Each colour encoding selects its own colour space.
  struct Encoding {
    std::uint32_t encoding;
    ArriRaw::ColorSpace space;
  };
  for (const Encoding& e : {Encoding{0, ArriRaw::ColorSpace::AlexaWideGamut}, Encoding{1, ArriRaw::ColorSpace::Rec709},
                            Encoding{2, ArriRaw::ColorSpace::P3D65}}) {
    ARRIRAWSourceSettings record = mSettings;
    record.colorEncoding = e.encoding;
    (void)s.HasInvalidSettings(1, &record);
    EXPECT_EQ(s.Settings(1).getColorSpace(), e.space) << e.encoding;
  }

  ARRIRAWSourceSettings refused = mSettings;
  refused.exposureIndex = 99999;
  EXPECT_TRUE(s.HasInvalidSettings(2, &refused));
  EXPECT_TRUE(s.HasInvalidSettings(3, &mSettings));
}

TEST_F(DecoderPool, DecodersAreReusedAndMadeOnlyWhenAllAreBusy) {
  auto state = CreateDecoderState(mClip.metadata, -1);
  DecoderState& s = StateOf(state);
  EXPECT_EQ(s.DecodersMade(1), 0);
  for (int i = 0; i < 2; ++i) {
    const host::FrameBuffer frame = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 1, &mSettings);
    ASSERT_NE(frame.Get(), nullptr);
  }
  EXPECT_EQ(s.DecodersMade(1), 1);
  {
    DecoderLease first(s, 1);
    DecoderLease second(s, 1);
    EXPECT_NE(first.Decoder(), second.Decoder());
  }
  EXPECT_EQ(s.DecodersMade(1), 2);
  { DecoderLease third(s, 1); }
  EXPECT_EQ(s.DecodersMade(1), 2);
  // Divisors keep their own pools.
  { DecoderLease half(s, 2); }
  EXPECT_EQ(s.DecodersMade(2), 1);
  EXPECT_EQ(s.DecodersMade(1), 2);
  {
    DecoderLease none(s, 3);
    EXPECT_EQ(none.Decoder(), nullptr);
  }
  EXPECT_EQ(state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 0, &mSettings).Get(), nullptr);
}

TEST_F(DecoderPool, ManyThreadsDecodingOneClipGiveTheSamePixelsAsOne) {
  auto state = CreateDecoderState(mClip.metadata, -1);
  const auto pixels = [&](ImporterAPI::VPixHandle frame) {
    char* base = nullptr;
    HostKit::VPixSuite()->GetPixelAddress(frame, 2, &base);
    const auto& r = **frame;
    std::vector<char> bytes;
    for (std::int32_t y = 0; y < r.bottom - r.top; ++y) {
      const char* row = base + static_cast<std::ptrdiff_t>(y) * r.rowBytes;
      bytes.insert(bytes.end(), row, row + (r.right - r.left) * 8);
    }
    return bytes;
  };
  const host::FrameBuffer reference = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 1, &mSettings);
  ASSERT_NE(reference.Get(), nullptr);
  const std::vector<char> expected = pixels(reference.Get());

  std::vector<std::thread> threads;
  std::vector<int> matches(8, 0);
  for (std::size_t t = 0; t < matches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        // Every other decode at another exposure index first, so that settings updates really interleave.
        ARRIRAWSourceSettings record = mSettings;
        if ((t + i) % 2) record.exposureIndex = 1600;
        { const host::FrameBuffer other = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 1, &record); }
        const host::FrameBuffer frame = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 1, &mSettings);
        if (frame.Get() != nullptr && pixels(frame.Get()) == expected) ++matches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int m : matches) EXPECT_EQ(m, 3);
}

// A record applied to a divisor's shared settings and the setup that takes them are one step: checks of a
// refused record and decodes of a valid one at the same divisor, side by side, each see their own record.
TEST_F(DecoderPool, ChecksAndDecodesAtOneDivisorEachSeeTheirOwnRecord) {
  auto state = CreateDecoderState(mClip.metadata, -1);
  ARRIRAWSourceSettings refused = mSettings;
  refused.exposureIndex = 99999;
  std::atomic<int> wrongChecks{0};
  std::atomic<int> failedDecodes{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Checks of the refused record and of the valid one, side by side.
    threads.emplace_back([&, t] {
      const ARRIRAWSourceSettings& record = t % 2 ? mSettings : refused;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        if (state->HasInvalidSettings(2, &record) != (t % 2 == 0)) ++wrongChecks;
      }
    });
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 40; ++i) {
        const host::FrameBuffer frame = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 2, &mSettings);
        if (frame.Get() == nullptr) ++failedDecodes;
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrongChecks.load(), 0);
  EXPECT_EQ(failedDecodes.load(), 0);
}

TEST_F(DecoderPool, TheSdkWorksInRecycledMemoryOnly) {
  auto state = CreateDecoderState(mClip.metadata, -1, FrameExtent::kDevelopedImage);
  const host::FrameBuffer frame = state->DecodeFrame(mClip.frame.data(), mClip.frame.size(), 0, 2, &mSettings);
  ASSERT_NE(frame.Get(), nullptr);
  EXPECT_EQ((**frame.Get()).right - (**frame.Get()).left, static_cast<std::int32_t>(mClip.options.geometry.width / 2));
  // Destroying the state with idle decoders in both pools releases them all (the sanitizer builds check).
  { DecoderLease full(StateOf(state), 1); }
  state.reset();
}

}  // namespace

namespace {

using namespace ARRIRAW;

// The pixels of a frame as rows from the picture's top, 4 samples per pixel.
std::vector<std::uint16_t> TopDownPixels(ImporterAPI::VPixHandle frame) {
  char* base = nullptr;
  HostKit::VPixSuite()->GetPixelAddress(frame, 2, &base);
  const auto& r = **frame;
  const std::int32_t width = r.right - r.left, height = r.bottom - r.top;
  std::vector<std::uint16_t> pixels;
  for (std::int32_t y = height - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const std::uint16_t*>(base + static_cast<std::ptrdiff_t>(y) * r.rowBytes);
    pixels.insert(pixels.end(), row, row + 4 * width);
  }
  return pixels;
}

class DecoderCrop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HostKit::InstallHostSuites();
    host::RegisterSuiteService(HostKit::SuiteService());
  }
};

// A clip with an active image inside a wider sensor: the cached frame is the centred active part of the
// developed picture, which a state without caching delivers whole.
TEST_F(DecoderCrop, TheCroppedFrameIsTheCentredPartOfTheWholePicture) {
  Clip clip = MakeClip("3424x2202-2880");
  const ARRIRAWSourceSettings settings = MakeDefaultSourceSettings(clip.metadata);
  auto whole = CreateDecoderState(clip.metadata, -1, FrameExtent::kDevelopedImage);
  auto cached = CreateDecoderState(clip.metadata, 77);
  struct Case {
    std::int32_t divisor, left, top, width, height, fullWidth, fullHeight;
  };
  for (const Case& c : {Case{1, 272, 291, 2880, 1620, 3424, 2202}, Case{2, 136, 145, 1440, 810, 1712, 1101}}) {
    SCOPED_TRACE(c.divisor);
    HostKit::ClearFrameCache();
    const host::FrameBuffer full = whole->DecodeFrame(clip.frame.data(), clip.frame.size(), 0, c.divisor, &settings);
    const host::FrameBuffer crop = cached->DecodeFrame(clip.frame.data(), clip.frame.size(), 0, c.divisor, &settings);
    ASSERT_NE(full.Get(), nullptr);
    ASSERT_NE(crop.Get(), nullptr);
    EXPECT_EQ((**full.Get()).right - (**full.Get()).left, c.fullWidth);
    EXPECT_EQ((**full.Get()).bottom - (**full.Get()).top, c.fullHeight);
    ASSERT_EQ((**crop.Get()).right - (**crop.Get()).left, c.width);
    ASSERT_EQ((**crop.Get()).bottom - (**crop.Get()).top, c.height);
    const auto fullPixels = TopDownPixels(full.Get());
    const auto cropPixels = TopDownPixels(crop.Get());
    for (std::int32_t y = 0; y < c.height; y += 7) {
      const auto* a = &cropPixels[static_cast<std::size_t>(y) * c.width * 4];
      const auto* b = &fullPixels[(static_cast<std::size_t>(y + c.top) * c.fullWidth + c.left) * 4];
      ASSERT_EQ(std::memcmp(a, b, static_cast<std::size_t>(c.width) * 8), 0) << "row " << y;
    }
    EXPECT_EQ(HostKit::GetFrameCacheStats().frames, 1u);  // only the cached state's frame
  }
}

TEST(FrameIndex, FromHostTime) {
  struct Case {
    std::int64_t time;
    std::uint32_t rateField;
    std::int32_t frames;
    std::uint32_t index;
  };
  const std::int64_t ticks25 = 10160640000;
  for (const Case& c : {
           Case{635040000000, 25000, 100, 62},                                    // 2.5 s at 25 fps
           Case{635040000000, 25000, 50, 49},                                     // past the end: the last frame
           Case{ticks25 * 49, 25000, 50, 49},                                     // exactly the last frame's start
           Case{ticks25 - 1, 25000, 50, 0}, Case{10594594594 * 3, 23976, 10, 3},  // 23.976 fps
           Case{ticks25 * 1000, 0, 10, 0},                                        // no rate: every time is frame 0
           Case{ticks25 * 7 + 5, 25000, 100, 7},                                  // inside frame 7
           Case{-1, 25000, 10, 0},                                           // within a frame of the start: frame 0
           Case{-ticks25 * 2, 25000, 10, 0},                                 // before the clip: its first frame
           Case{INT64_MIN, 25000, 10, 0}, Case{ticks25 * 3, 25000, 0, 0},    // a clip without frames
           Case{-ticks25 * 2, 25000, 0, 0}, Case{INT64_MAX, 60000, 50, 49},  // clamped before it is cut to 32 bits
       }) {
    EXPECT_EQ(FrameIndexForTime(c.time, Header::FrameDurationFromRateField(c.rateField), c.frames), c.index)
        << c.time << " at " << c.rateField;
  }
}

}  // namespace
