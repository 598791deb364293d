// rcembed's reading of resource scripts: what it accepts becomes the right resources, and what it cannot read is
// refused with the line where the trouble is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ResImage.h"
#include "ScriptError.h"
#include "ScriptParser.h"

namespace {

using rcembed::ParseScript;
using rcembed::ScriptError;

// Feeds short scripts held in string literals to ParseScript and checks either the parsed
// resources or the ScriptError that stops them. One test compares the fields of an accepted
// script. The other walks a table of bad scripts and passes whatever parses on to MakeResImage, so
// one handler catches the errors of both steps.
const std::filesystem::path kHere = std::filesystem::current_path();

TEST(RcembedScriptTest, StatementsGiveTypesNamesLanguagesAndBytes) {
  const auto parsed = ParseScript(
      "// a comment\n"
      "5 RCDATA { 1 }\n"
      "LANGUAGE 7, SUBLANG_DEFAULT\n"
      "name Kind /* inline */ BEGIN -2L, 0x10 + 2 * 3, \"a\\\"\"\"b\" END\n",
      kHere);
  ASSERT_EQ(parsed.mResources.size(), 2u);
  const auto& first = parsed.mResources[0];
  EXPECT_TRUE(first.mType.mIsNumber);
  EXPECT_EQ(first.mType.mNumber, 10);  // RCDATA
  EXPECT_EQ(first.mName.mNumber, 5);
  EXPECT_EQ(first.mLanguage, 0x0409);  // before any LANGUAGE statement
  const auto& second = parsed.mResources[1];
  EXPECT_EQ(second.mType.mName, u"KIND");
  EXPECT_EQ(second.mName.mName, u"NAME");
  // The LANGUAGE statement holds for the resource after it: sublanguage 1 shifted up ten bits,
  // plus 7, is 0x0407.
  EXPECT_EQ(second.mLanguage, 0x0407);
  // -2L takes four bytes, least significant first. 0x10 + 2 * 3 is 16 + 6 = 22, the word 0x16, so
  // multiplication binds first. In the string, \" and "" each give one quote.
  EXPECT_EQ(second.mData, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x16, 0x00, 'a', '"', '"', 'b'}));
  EXPECT_EQ(second.mLine, 4);
}

TEST(RcembedScriptTest, UnreadableScriptsNameTheLine) {
  const struct {
    const char* mScript;
    // Counted from 1. An unclosed comment is reported where it opens, a missing BEGIN where the
    // input ends.
    int mLine;
    const char* mMessagePart;
  } cases[] = {
      {"1 T { 1 }\n2 T { 1 2 }\n", 2, "expected ','"},
      {"1 T { 1,\n", 2, "not closed"},
      {"\n\n1 T { \"abc\n }", 3, "unterminated string"},
      {"/* open\n\n", 1, "unterminated /* comment"},
      {"#define X 1\n", 1, "preprocessor"},
      {"1 DIALOG { 1 }\n", 1, "DIALOG"},
      {"1 T { 010 }\n", 1, "leading zero"},
      {"1 T { 0x1G }\n", 1, "malformed number"},
      {"70000 T { 1 }\n", 1, "16 bits"},
      {"1 T { 1 / 0 }\n", 1, "division by zero"},
      {"LANGUAGE LANG_KLINGON, 0\n", 1, "unknown name"},
      {"1 T\n\n { \"\\q\" }\n", 3, "escape"},
      {"1 T \"no-such-file.bin\"\n", 1, "cannot read file"},
      {"1 T\n", 2, "expected BEGIN"},
      {"1 T { 1 }\n1 T { 2 }\n", 2, "duplicate resource"},
      {"1 T { L\"\xc3\xa9\" }\n", 1, "ASCII"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mScript);
    try {
      rcembed::MakeResImage(ParseScript(c.mScript, kHere).mResources);
      // Reached only if neither call threw; the failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.Line(), c.mLine);
      EXPECT_NE(std::string(e.what()).find(c.mMessagePart), std::string::npos) << e.what();
    }
  }
}

}  // namespace
