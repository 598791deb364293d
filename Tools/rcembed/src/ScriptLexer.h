// Splits a resource script into tokens. The script language is the subset this project writes: comments,
// numbers (decimal or 0x hexadecimal, with an optional L for a 32-bit value), narrow and L"wide" strings, words,
// and the punctuation of data lists and constant expressions. `#include` of the Windows resource headers is
// accepted and ignored (the tool knows the few constants the scripts take from them); any other preprocessor
// line is an error, since the tool does not preprocess.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rcembed {

enum class TokenKind { kWord, kNumber, kString, kWideString, kPunct, kEnd };

struct Token {
  TokenKind mKind = TokenKind::kEnd;
  std::string mText;         // the word, the punctuation character, or a narrow string's bytes
  std::u16string mWide;      // a wide string's code units
  std::uint32_t mValue = 0;  // a number's value
  bool mIsLong = false;      // a number with the L suffix
  int mLine = 0;
};

std::vector<Token> Tokenize(std::string_view script);

}  // namespace rcembed
