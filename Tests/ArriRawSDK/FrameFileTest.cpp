// Header parsing against the buffer: good files give the record, bad ones an error and nothing worse.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ArriRawSDK/ArriRaw.h>

#include "ArriClipWriter.h"
#include "DevelopHelpers.h"

namespace {

// Builds frame files in memory and checks what the SDK makes of their headers. One test compares
// the parsed record with the options and with the raw bytes, and another checks timecode and file
// naming. The table of bad files applies one kind of damage to a copy of a good file and expects
// the header read, the development and the sensor unpacking all to fail. The last test covers
// files whose header is well formed but which cannot be developed into the given image.
arimake::ClipOptions smallClip() {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  return o;
}

// Overwrites a header word in the machine's own byte order; memcpy avoids any alignment demand.
// The caller must keep offset + 4 within the file.
void put32(std::vector<std::uint8_t>& f, std::size_t offset, std::uint32_t v) { std::memcpy(&f[offset], &v, 4); }

TEST(FrameFile, HeaderReadGivesEveryRecordedField) {
  arimake::ClipOptions o = smallClip();
  o.whiteBalanceKelvin = 4300;
  o.greenTint = -2.5f;
  o.exposureIndex = 1280;
  o.blackLevel = 240;
  o.targetColorSpace = 2;
  o.pixelAspectRatio = 2.0f;
  o.imageFlip = 3;
  o.highlightDesaturation = true;
  o.whiteBalanceApplied = true;
  o.cameraSerialNumber = 123456;
  o.frameRate = 23976;
  o.startTimecode = 0x10203040;
  o.dropFrame = true;
  o.timecodeUserBits = {1, 0, 2, 0, 0, 3, 0, 255};
  o.cameraModel = "ALEXA Mini";
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);

  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  const ArriRaw::ErrorValue e = decoder.read(metadata, file.data(), file.size());
  ASSERT_FALSE(e.isError()) << e.message();
  const ArriRawMeta::ArriFileHeaderV3& h = metadata.arriFileHeader();
  // The const and the non-const accessor must lead to the same record, not to two copies.
  EXPECT_EQ(&h, &static_cast<const ArriRaw::RawImageMetadata&>(metadata).arriFileHeader());
  // The record is the file's header bytes, unchanged.
  EXPECT_EQ(std::memcmp(&h, file.data(), sizeof(h)), 0);
  EXPECT_EQ(h.headerVersion, 3u);
  EXPECT_EQ(h.imageWidth, 192u);
  EXPECT_EQ(h.activeImageHeight, 100u);
  EXPECT_EQ(h.whiteBalanceKelvin, 4300u);
  EXPECT_FLOAT_EQ(h.greenTintFactor, -2.5f);
  EXPECT_EQ(h.exposureIndex, 1280u);
  EXPECT_EQ(h.blackLevel, 240u);
  EXPECT_EQ(h.targetColorSpace, 2u);
  EXPECT_EQ(h.imageFlip, 3u);
  EXPECT_NE(h.highlightDesaturation, 0u);
  EXPECT_NE(h.whiteBalanceApplied, 0u);
  EXPECT_EQ(h.cameraSerialNumber, 123456u);
  EXPECT_EQ(h.frameRate, 23976u);
  EXPECT_EQ(h.startTimecode, 0x10203040u);
  // The field is signed, so a negative value means its top bit is set, which is how the drop-frame
  // option shows up.
  EXPECT_LT(h.timecodeFlags, 0);
  EXPECT_EQ(std::memcmp(h.timecodeUserBits, o.timecodeUserBits.data(), 8), 0);
  EXPECT_STREQ(h.cameraModel, "ALEXA Mini");
  // What independent readers rely on.
  EXPECT_EQ(std::memcmp(file.data(), "ARRI", 4), 0);
  std::uint32_t word;
  std::memcpy(&word, &file[4], 4);
  EXPECT_EQ(word, 0x12345678u);
  std::memcpy(&word, &file[8], 4);
  EXPECT_EQ(word, 4096u);
  std::memcpy(&word, &file[16], 4);
  EXPECT_EQ(word, 0x3Cu);
  std::memcpy(&word, &file[64], 4);
  // The data count covers everything after the 4096-byte header. The bad-file table changes this
  // word at offset 64 to break that agreement.
  EXPECT_EQ(word, file.size() - 4096);
}

TEST(FrameFile, TimecodeAdvancesWithTheFrames) {
  arimake::ClipOptions o = smallClip();
  o.frameRate = 25000;
  // Two decimal digits sit in each byte as hours, minutes, seconds and frames. At 25 frames per
  // second, frame 24 is the last of its second, so one step carries through 59 seconds into the
  // next minute: 01:01:00:00.
  o.startTimecode = 0x01005924;  // 01:00:59:24
  EXPECT_EQ(arimake::frameTimecode(o, 0), 0x01005924u);
  EXPECT_EQ(arimake::frameTimecode(o, 1), 0x01010000u);
  EXPECT_EQ(arimake::frameFileName(o, 12), "A001C002_0000012.ari");
}

struct BadFile {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  // Changes the file in place and may also shorten or empty it.
  std::function<void(std::vector<std::uint8_t>&)> damage;
};

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithAReason) {
  // Built once and shared by all the table's cases; it stays const, and each case damages its own
  // copy.
  static const std::vector<std::uint8_t> good = arimake::makeFrameFile(smallClip(), 0);
  std::vector<std::uint8_t> file = good;
  GetParam().damage(file);
  // An exact-size copy, so that any read past the end is caught by the address sanitizer.
  std::vector<std::uint8_t> exact(file.begin(), file.end());
  // The empty case passes a null pointer with size zero, so that combination must give an error
  // too.
  const void* data = exact.empty() ? nullptr : exact.data();

  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata metadata;
  // Reading only the metadata must already fail when the sensor data is cut short, as in
  // TruncatedData, where the header itself is intact.
  const ArriRaw::ErrorValue headerError = decoder.read(metadata, data, exact.size());
  EXPECT_TRUE(headerError.isError());
  EXPECT_FALSE(headerError.message().empty());

  // The settings come from the good file, so setup succeeds and the failure below can only be due
  // to the damaged bytes.
  ASSERT_FALSE(decoder.setup(ArriRawTest::recordedSettings(good)).isError());
  std::vector<std::uint16_t> pixels(192 * 108 * 4);
  // The views step 4 samples per pixel and 192 * 8 bytes per row, since each pixel is four 16-bit
  // samples in the order blue, green, red, unused. map takes the height before the width.
  ArriRaw::ChannelDataTpl<unsigned short> r(pixels.data() + 2, 4, 192 * 8), g(pixels.data() + 1, 4, 192 * 8),
      b(pixels.data(), 4, 192 * 8);
  ArriRaw::RgbImageDataTpl<unsigned short> image;
  ASSERT_FALSE(image.map(r, g, b, 108, 192).isError());
  EXPECT_TRUE(decoder.read(image, data, exact.size()).isError());

  std::vector<std::uint16_t> samples(192 * 108);
  EXPECT_TRUE(ArriRaw::unpackSensorData(data, exact.size(), samples.data(), samples.size()).isError());
}

// The good file is 192 by 108, so 191 is merely odd and an active width of 194 is just too large.
// The count is tried 4 bytes over and 4 bytes under, so near misses are refused as well as absurd
// values.
INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Values(
        BadFile{"Empty", [](auto& f) { f.clear(); }}, BadFile{"TruncatedHeader", [](auto& f) { f.resize(1000); }},
        BadFile{"HeaderOnly", [](auto& f) { f.resize(4096); }}, BadFile{"TruncatedData", [](auto& f) { f.pop_back(); }},
        BadFile{"WrongMagic", [](auto& f) { f[3] = 'X'; }},
        BadFile{"WrongByteOrderMarker", [](auto& f) { put32(f, 4, 0x78563412); }},
        BadFile{"ZeroWidth", [](auto& f) { put32(f, 20, 0); }}, BadFile{"ZeroHeight", [](auto& f) { put32(f, 24, 0); }},
        BadFile{"HugeWidth", [](auto& f) { put32(f, 20, 0x80000000u); }},
        BadFile{"HugeSize",
                [](auto& f) {
                  // Both sizes are even, so a check for odd widths does not catch them. Their
                  // product wraps to 4 in 32-bit arithmetic, which would look like a tiny image.
                  put32(f, 20, 0xFFFFFFFEu);
                  put32(f, 24, 0xFFFFFFFEu);
                }},
        BadFile{"SizeOverflowingThirtyTwoBits",
                [](auto& f) {
                  put32(f, 20, 16384);
                  put32(f, 24, 16384);
                  // This count agrees with the size: 16384 * 16384 samples at 12 bits are
                  // 402653184 bytes, or 0x18000000. The file is refused because the buffer holds
                  // far less, and the size in bits is beyond a signed 32-bit integer.
                  put32(f, 64, 0x18000000u);
                }},
        BadFile{"OddWidth", [](auto& f) { put32(f, 20, 191); }},
        BadFile{"ActiveLargerThanImage", [](auto& f) { put32(f, 44, 194); }},
        BadFile{"HeaderLengthPastEnd", [](auto& f) { put32(f, 8, static_cast<std::uint32_t>(f.size() + 1)); }},
        BadFile{"HeaderLengthHuge", [](auto& f) { put32(f, 8, 0xFFFFFFFFu); }},
        BadFile{"HeaderLengthTiny", [](auto& f) { put32(f, 8, 16); }},
        BadFile{"DataCountPastEnd", [](auto& f) { put32(f, 64, static_cast<std::uint32_t>(f.size() - 4096 + 4)); }},
        BadFile{"DataCountHuge", [](auto& f) { put32(f, 64, 0xFFFFFFFFu); }},
        BadFile{"DataCountShort", [](auto& f) { put32(f, 64, static_cast<std::uint32_t>(f.size() - 4096 - 4)); }},
        BadFile{"DataCountZero", [](auto& f) { put32(f, 64, 0); }}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(FrameFile, BlackLevelAtTheWhiteCodeIsRefusedAtDevelopment) {
  arimake::ClipOptions o = smallClip();
  std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  // Offset 120 holds the black level. At 4095 the range between black and white is zero, so the
  // codes cannot be scaled.
  put32(file, 120, 4095);
  ArriRaw::ArriRawImageDecoder decoder;
  ASSERT_FALSE(decoder.setup(ArriRawTest::recordedSettings(file)).isError());
  std::vector<std::uint16_t> pixels(192 * 108 * 3);
  ArriRaw::ChannelDataTpl<unsigned short> r(pixels.data(), 3, 192 * 6), g(pixels.data() + 1, 3, 192 * 6),
      b(pixels.data() + 2, 3, 192 * 6);
  ArriRaw::RgbImageDataTpl<unsigned short> image;
  ASSERT_FALSE(image.map(r, g, b, 108, 192).isError());
  EXPECT_TRUE(decoder.read(image, file.data(), file.size()).isError());
  // An image mapped at the wrong size is refused rather than written past.
  ArriRaw::RgbImageDataTpl<unsigned short> smaller;
  ASSERT_FALSE(smaller.map(r, g, b, 100, 192).isError());
  // Puts a usable black level back, so that the only thing left to refuse is the image mapped with
  // 100 rows for a picture of 108.
  put32(file, 120, 256);
  EXPECT_TRUE(decoder.read(smaller, file.data(), file.size()).isError());
}

}  // namespace
