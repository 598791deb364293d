// The plug-in's header field reader against frames written with known values.
#include <gtest/gtest.h>

#include "ArriClipWriter.h"
#include "ArriHeader.h"

#include <ArriRawSDK/ArriRaw.h>

namespace {

namespace H = ARRIRAW::Header;

// Writes a frame in memory, has the SDK decode its header, and reads each field back. Neighbouring
// fields such as the camera numbers 11 to 15 get different values, so a reader that used the wrong
// offset would return a neighbour's number.
TEST(HeaderFields, ReadEveryFieldAtItsOffset) {
  arimake::ClipOptions o;
  o.geometry = *arimake::geometryPreset("small");
  o.whiteBalanceKelvin = 3200;
  o.greenTint = 1.5f;
  o.whiteBalanceApplied = true;
  o.exposureIndex = 1600;
  o.blackLevel = 250;
  o.highlightDesaturation = true;
  o.targetColorSpace = 2;
  o.pixelAspectRatio = 1.3f;
  o.imageFlip = 2;
  o.cameraHardwareRevision = 11;
  o.cameraFirmwareRevision = 12;
  o.cameraSerialNumber = 13;
  o.cameraId = 14;
  o.cameraIndex = 15;
  o.frameRate = 23976;
  // Four different bytes, so a value read in the wrong byte order would not match.
  o.startTimecode = 0x10203040;
  o.dropFrame = true;
  o.timecodeUserBits = {0, 1, 0, 2, 3, 0, 4, 0};
  const std::vector<std::uint8_t> file = arimake::makeFrameFile(o, 0);
  ArriRaw::ArriRawImageDecoder decoder;
  ArriRaw::RawImageMetadata m;
  // Fatal, because after a failed read the metadata would not hold the header and the checks below
  // would mean nothing.
  ASSERT_FALSE(decoder.read(m, file.data(), file.size()).isError());
  EXPECT_EQ(H::HeaderVersion(m), 3u);
  EXPECT_EQ(H::ImageWidth(m), 192u);
  EXPECT_EQ(H::ImageHeight(m), 108u);
  EXPECT_EQ(H::ActiveImageWidth(m), 184u);
  EXPECT_EQ(H::ActiveImageHeight(m), 100u);
  EXPECT_EQ(H::WhiteBalanceKelvin(m), 3200u);
  EXPECT_FLOAT_EQ(H::GreenTintFactor(m), 1.5f);
  EXPECT_TRUE(H::WhiteBalanceApplied(m));
  EXPECT_EQ(H::ExposureIndex(m), 1600u);
  EXPECT_EQ(H::BlackLevel(m), 250u);
  EXPECT_TRUE(H::HighlightDesaturation(m));
  EXPECT_EQ(H::TargetColorSpace(m), 2u);
  EXPECT_FLOAT_EQ(H::PixelAspectRatio(m), 1.3f);
  EXPECT_EQ(H::ImageFlip(m), 2u);
  EXPECT_EQ(H::CameraHardwareRevision(m), 11u);
  EXPECT_EQ(H::CameraFirmwareRevision(m), 12u);
  EXPECT_EQ(H::CameraSerialNumber(m), 13u);
  EXPECT_EQ(H::CameraId(m), 14u);
  EXPECT_EQ(H::CameraIndex(m), 15u);
  EXPECT_EQ(H::FrameRate(m), 23976u);
  EXPECT_EQ(H::StartTimecode(m), 0x10203040u);
  EXPECT_TRUE(H::IsDropFrameNotation(m));
  EXPECT_EQ(H::TimecodeUserBytes(m), o.timecodeUserBits);
  // The duration is derived from the rate field: 254016000000000 / 23976 is about 10594594594.6,
  // and the fraction is dropped.
  EXPECT_EQ(H::FrameDurationTicks(m), 10594594594);
}

TEST(HeaderFields, FrameDurationFromTheRateField) {
  EXPECT_EQ(H::FrameDurationFromRateField(25000), 10160640000);
  EXPECT_EQ(H::FrameDurationFromRateField(23976), 10594594594);
  // A rate of 0 cannot be divided by, so it answers the largest signed 64-bit value.
  EXPECT_EQ(H::FrameDurationFromRateField(0), 9223372036854775807);
  EXPECT_EQ(H::FrameDurationFromRateField(1), 254016000000000);
  // The largest rate must be taken as unsigned; read as a signed 32-bit number it would be -1 and
  // give a negative duration.
  EXPECT_EQ(H::FrameDurationFromRateField(0xFFFFFFFFu), 59142);
}

}  // namespace
