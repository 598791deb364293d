// The texts of the project requests, on the plug-in's own code: the report's number format, the content
// state's GUID text and the companion rule.
#include <gtest/gtest.h>

#include "ContentState.h"
#include "Properties.h"

namespace {

TEST(ReportFloat, GeneralNotationWithSixSignificantDigits) {
  // Six significant digits with trailing zeros dropped, and an exponent once the decimal exponent
  // falls below -4 or reaches 6. So 0.0001 stays plain and 0.00001 does not, while 999999.5 rounds
  // up to seven digits and turns into 1e+06.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1"},
      {1.3f, "1.3"},
      {2.0f / 3.0f, "0.666667"},
      {5600.0f, "5600"},
      {1234567.0f, "1.23457e+06"},
      {0.00001f, "1e-05"},
      {0.0001f, "0.0001"},
      {123456.0f, "123456"},
      {0.0f, "0"},
      {-2.5f, "-2.5"},
      {1e20f, "1e+20"},
      {999999.5f, "1e+06"},
  };
  for (const auto& c : cases) EXPECT_EQ(ARRIRAW::FormatReportFloat(c.value), c.text) << c.value;
}

TEST(GuidText, BytesInTheWindowsGuidOrder) {
  const zilcore::utility::Guid guid(
      {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF});
  const auto text = ARRIRAW::FormatGuidText(guid);
  // The first three groups print their bytes in reverse (00 11 22 33 gives 33221100); the last
  // eight bytes keep their order.
  EXPECT_EQ(std::string(text.data()), "33221100-5544-7766-8899-aabbccddeeff");
  EXPECT_EQ(text[36], '\0');
  EXPECT_EQ(std::string(ARRIRAW::FormatGuidText(zilcore::utility::Guid()).data()),
            "00000000-0000-0000-0000-000000000000");
  zilcore::utility::Guid::Bytes bytes{};
  bytes[8] = 0xAB;
  // Byte 8 starts at character 19: eight digits, four and four, plus three hyphens.
  EXPECT_EQ(std::string(ARRIRAW::FormatGuidText(zilcore::utility::Guid(bytes)).data()).substr(19, 2), "ab");
}

TEST(CompanionPath, AppendsXmpToAnyPathButTheEmptyOne) {
  // An empty path stays empty, so no bare ".xmp" name results.
  EXPECT_EQ(ARRIRAW::MakeCompanionPath(u""), u"");
  EXPECT_EQ(ARRIRAW::MakeCompanionPath(u"C:\\clips\\A001C002_000123.ari"), u"C:\\clips\\A001C002_000123.ari.xmp");
  EXPECT_EQ(ARRIRAW::MakeCompanionPath(u"/clips/A001C002_000123.ari"), u"/clips/A001C002_000123.ari.xmp");
}

}  // namespace
