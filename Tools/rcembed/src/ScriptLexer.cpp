/*
 * Turns the text of a resource script into a flat list of tokens for the parser. The main loop
 * drops blanks and comments, checks preprocessor lines, and hands whatever else it meets to the
 * token reader, which branches by first character into strings, numbers, words and punctuation.
 * The helpers share one read position and one line counter, and each leaves the position just past
 * what it consumed. Input that fits no rule throws a ScriptError, so a caller gets the whole list
 * or none of it.
 */
#include "ScriptLexer.h"

#include <array>

#include "ScriptError.h"

namespace rcembed {
namespace {

// Headers that a script includes for the resource compiler's sake only.
constexpr std::array<std::string_view, 5> kKnownHeaders = {"winresrc.h", "winres.h", "windows.h", "winnt.h",
                                                           "winver.h"};

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : mText(text) {}

  std::vector<Token> Run() {
    std::vector<Token> tokens;
    bool lineStart = true;
    while (mPos < mText.size()) {
      const char c = mText[mPos];
      if (c == '\n') {
        ++mLine;
        ++mPos;
        lineStart = true;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++mPos;
      } else if (c == '/' && Peek(1) == '/') {
        while (mPos < mText.size() && mText[mPos] != '\n') ++mPos;
      } else if (c == '/' && Peek(1) == '*') {
        SkipBlockComment();
      } else if (c == '#' && lineStart) {
        Directive();
      } else {
        lineStart = false;
        tokens.push_back(NextToken());
      }
    }
    // The list ends with a kEnd token, the default kind, on the last line reached. The parser
    // relies on it to look at the current token without a range check.
    Token end;
    end.mLine = mLine;
    tokens.push_back(end);
    return tokens;
  }

 private:
  char Peek(std::size_t ahead) const { return mPos + ahead < mText.size() ? mText[mPos + ahead] : '\0'; }

  void SkipBlockComment() {
    const int startLine = mLine;
    // Both characters of the opening are skipped first, so that its star cannot also serve as the
    // start of the closing pair. Comments do not nest.
    mPos += 2;
    while (mPos + 1 < mText.size() && !(mText[mPos] == '*' && mText[mPos + 1] == '/')) {
      if (mText[mPos] == '\n') ++mLine;
      ++mPos;
    }
    if (mPos + 1 >= mText.size()) throw ScriptError(startLine, "unterminated /* comment");
    mPos += 2;
  }

  void Directive() {
    std::size_t end = mText.find('\n', mPos);
    if (end == std::string_view::npos) end = mText.size();
    std::string_view line = mText.substr(mPos, end - mPos);
    // A trailing line comment is cut off; a block comment is not, so one after the header name
    // makes the line unsupported. The '#' itself survives the trimming, which keeps substr(1) in
    // range.
    if (const auto comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    std::string_view rest = line.substr(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    bool known = false;
    if (rest.substr(0, 7) == "include") {
      rest.remove_prefix(7);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      if (rest.size() >= 2 &&
          ((rest.front() == '<' && rest.back() == '>') || (rest.front() == '"' && rest.back() == '"'))) {
        const std::string_view header = rest.substr(1, rest.size() - 2);
        for (const std::string_view k : kKnownHeaders) known = known || header == k;
      }
    }
    if (!known) {
      throw ScriptError(mLine, "unsupported preprocessor line '" + std::string(line) +
                                   "' (only #include of the Windows resource headers is understood)");
    }
    // Stops on the newline rather than past it, so that Run counts the line and sets lineStart
    // again.
    mPos = end;
  }

  Token NextToken() {
    Token token;
    token.mLine = mLine;
    const char c = mText[mPos];
    // Must come before the word test, since L also starts words: L"ab" is one wide string, while
    // the L of LANGUAGE belongs to a word.
    if (c == 'L' && Peek(1) == '"') {
      ++mPos;
      token.mKind = TokenKind::kWideString;
      QuotedString(/*wide=*/true);
      token.mWide = mWideScratch;
      return token;
    }
    if (c == '"') {
      token.mKind = TokenKind::kString;
      token.mText = QuotedString(/*wide=*/false);
      return token;
    }
    if (IsDigit(c)) return Number(token);
    if (IsWordStart(c)) {
      const std::size_t start = mPos;
      while (mPos < mText.size() && IsWordChar(mText[mPos])) ++mPos;
      token.mKind = TokenKind::kWord;
      token.mText = std::string(mText.substr(start, mPos - start));
      return token;
    }
    static constexpr std::string_view kPunct = ",{}()|^&+-*/%~";
    if (kPunct.find(c) != std::string_view::npos) {
      ++mPos;
      token.mKind = TokenKind::kPunct;
      token.mText = std::string(1, c);
      return token;
    }
    throw ScriptError(mLine, std::string("unexpected character '") + c + "'");
  }

  Token Number(Token& token) {
    // Takes the entire run of word characters, so that 12ab is reported as one malformed number
    // instead of splitting into a number and a word.
    const std::size_t start = mPos;
    while (mPos < mText.size() && IsWordChar(mText[mPos])) ++mPos;
    std::string_view text = mText.substr(start, mPos - start);
    std::string_view digits = text;
    // Suffix letters may come in any order and number, but only L sets mIsLong. The first
    // character is a digit, so at least one digit remains.
    while (!digits.empty() &&
           (digits.back() == 'L' || digits.back() == 'l' || digits.back() == 'U' || digits.back() == 'u')) {
      if (digits.back() == 'L' || digits.back() == 'l') token.mIsLong = true;
      digits.remove_suffix(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
      throw ScriptError(mLine, "number '" + std::string(text) + "' has a leading zero (octal is not supported)");
    }
    std::uint64_t value = 0;
    for (const char d : digits) {
      const int v = HexDigit(d);
      if (v < 0 || v >= base) throw ScriptError(mLine, "malformed number '" + std::string(text) + "'");
      value = value * base + v;
      // Checked after each digit: value then fits 32 bits before the next step, so value * base +
      // v cannot overflow its 64 bits.
      if (value > 0xFFFFFFFFu) throw ScriptError(mLine, "number '" + std::string(text) + "' exceeds 32 bits");
    }
    token.mKind = TokenKind::kNumber;
    token.mValue = static_cast<std::uint32_t>(value);
    return token;
  }

  // Reads "..." at mPos. Narrow strings give bytes; wide ones also fill mWideScratch with code units, so that a
  // \x escape can name a 16-bit unit.
  std::string QuotedString(bool wide) {
    const int startLine = mLine;
    ++mPos;  // opening quote
    std::string bytes;
    mWideScratch.clear();
    // Each character goes into both buffers; NextToken picks the one that fits the string's kind,
    // and the scratch is cleared when the next string starts.
    auto put = [&](std::uint32_t unit) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      mWideScratch.push_back(static_cast<char16_t>(unit));
    };
    for (;;) {
      if (mPos >= mText.size() || mText[mPos] == '\n') throw ScriptError(startLine, "unterminated string");
      const char c = mText[mPos++];
      if (c == '"') {
        // "a""b" is therefore one string holding a"b. Strings that the parser is meant to join
        // need something between them, such as a space.
        if (Peek(0) == '"') {  // "" stands for one quote
          ++mPos;
          put('"');
          continue;
        }
        break;
      }
      if (c != '\\') {
        // windres would read the bytes of a wide string in its code page; ASCII keeps both builds alike.
        if (wide && static_cast<unsigned char>(c) >= 0x80) {
          throw ScriptError(mLine, "wide strings may only hold ASCII text (use \\x escapes for others)");
        }
        put(static_cast<unsigned char>(c));
        continue;
      }
      if (mPos >= mText.size()) throw ScriptError(startLine, "unterminated string");
      const char e = mText[mPos++];
      switch (e) {
        case 'a': put(0x07); break;
        case 'b': put(0x08); break;
        case 'f': put(0x0C); break;
        case 'n': put(0x0A); break;
        case 'r': put(0x0D); break;
        case 't': put(0x09); break;
        case 'v': put(0x0B); break;
        case '\\':
        case '"':
        case '\'':
        case '?': put(static_cast<unsigned char>(e)); break;
        case 'x': {
          std::uint32_t v = 0;
          int count = 0;
          // A wide escape may name a whole UTF-16 unit, a narrow one a byte. L"\x20AC" gives the
          // single unit 0x20AC, while "\x20AC" takes two digits and gives the byte 0x20 followed
          // by the letters A and C.
          const int maxDigits = wide ? 4 : 2;
          while (count < maxDigits && HexDigit(Peek(0)) >= 0) {
            v = v * 16 + HexDigit(mText[mPos++]);
            ++count;
          }
          if (count == 0) throw ScriptError(mLine, "\\x escape without hexadecimal digits");
          put(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            std::uint32_t v = e - '0';
            // At most three octal digits in all: for \101 the value goes 1, 8, 65 and gives 'A'.
            // Peek's '\0' at the end of the text also stops the loop.
            for (int i = 0; i < 2 && Peek(0) >= '0' && Peek(0) <= '7'; ++i) v = v * 8 + (mText[mPos++] - '0');
            put(v);
          } else {
            throw ScriptError(mLine, std::string("unknown escape sequence '\\") + e + "'");
          }
      }
    }
    return bytes;
  }

  std::string_view mText;
  std::size_t mPos = 0;
  int mLine = 1;
  std::u16string mWideScratch;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view script) { return Lexer(script).Run(); }

}  // namespace rcembed
