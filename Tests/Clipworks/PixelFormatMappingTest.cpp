#include "Clipworks/PixelFormatMapping.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SDKToBEPixelFormat, MapsTheDecoderFormatToThe16BitBackEndFormat) {
  const zilmediatypes::VnPixelFormat code = 0x78726742;
  char inMemory[4];
  std::memcpy(inMemory, &code, 4);
  EXPECT_EQ(std::string(inMemory, 4), "Bgrx") << "the code reads as its sample order";
  EXPECT_EQ(code, zilmediatypes::kPixelFormatBgrx16u);

  const zilmediatypes::BEPixelFormat backEnd = CW::SDKToBEPixelFormat(code);
  EXPECT_EQ(backEnd, 132u);
  EXPECT_EQ(zilmediatypes::BytesPerPixel(backEnd), 8u);
  EXPECT_EQ(zilmediatypes::ToVnPixelFormat(backEnd), code);
  EXPECT_EQ(CW::SDKToBEPixelFormat(0x11223344), zilmediatypes::kBEPixelFormatInvalid);
}

// The preview buffers' lower-case codes are the 8-bit B, G, R, A layout, the same back-end format as 'BGRA'.
TEST(SDKToBEPixelFormat, MapsThePreviewCodesToThe8BitBackEndFormat) {
  for (const zilmediatypes::VnPixelFormat code : {0x78726762u, 0x61726762u, zilmediatypes::kPixelFormatBgra8u}) {
    SCOPED_TRACE(code);
    const zilmediatypes::BEPixelFormat backEnd = CW::SDKToBEPixelFormat(code);
    EXPECT_EQ(backEnd, zilmediatypes::kBEPixelFormatBgra8u);
    EXPECT_EQ(zilmediatypes::BytesPerPixel(backEnd), 4u);
  }
  // Only the first character tells the 8-bit 'bgrx' from the 16-bit 'Bgrx'; a code near both is neither.
  EXPECT_EQ(CW::SDKToBEPixelFormat(0x78726742u), zilmediatypes::kBEPixelFormatBgra16u);
  EXPECT_EQ(CW::SDKToBEPixelFormat(0x58726762u), zilmediatypes::kBEPixelFormatInvalid);
  EXPECT_EQ(zilmediatypes::ToVnPixelFormat(zilmediatypes::kBEPixelFormatBgra8u), zilmediatypes::kPixelFormatBgra8u);
}
