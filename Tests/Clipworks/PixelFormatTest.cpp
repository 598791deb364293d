/*
 * Checks that the decoder's pixel format code maps to a back-end format and back, and that an
 * unknown code gives the invalid format.
 */
#include "Clipworks/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SDKToBEPixelFormat, MapsTheDecoderFormatToThe16BitBackEndFormat) {
  const zilmediatypes::VnPixelFormat code = 0x78726742;
  // Little-endian storage puts 0x42 first.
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
