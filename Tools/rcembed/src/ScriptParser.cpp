/*
 * Reads the tokens of a resource script by recursive descent and collects the resources it
 * declares, each with its bytes already gathered. A statement either sets the current language or
 * declares a resource, whose data comes from a named file or from an inline list of strings and
 * constant expressions. The language carries over to the statements after it, so their order
 * matters. Methods look at the current token and take it once it fits; the first mismatch throws a
 * ScriptError and nothing is returned.
 */
#include "ScriptParser.h"

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "ScriptError.h"
#include "ScriptLexer.h"

namespace rcembed {
namespace {

// The number Windows assigns to RCDATA; a script may also write the type as a plain 10, with the
// same result.
constexpr std::uint16_t kRcDataType = 10;
// windres starts every script in US English until a LANGUAGE statement says otherwise.
constexpr std::uint16_t kDefaultLanguage = 0x0409;

// The constants of <winnt.h> that LANGUAGE statements use.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 7> kConstants = {{
    {"LANG_NEUTRAL", 0x00},
    {"SUBLANG_NEUTRAL", 0x00},
    {"SUBLANG_DEFAULT", 0x01},
    {"SUBLANG_SYS_DEFAULT", 0x02},
    {"LANG_ENGLISH", 0x09},
    {"SUBLANG_ENGLISH_US", 0x01},
    {"LANG_GERMAN", 0x07},
}};

// Resource kinds that windres parses with a syntax of their own; this tool reads only raw data resources.
constexpr std::array<std::string_view, 20> kUnsupportedKinds = {
    "ACCELERATORS", "BITMAP",   "CURSOR",       "DIALOG",      "DIALOGEX",    "FONT",   "ICON",
    "MENU",         "MENUEX",   "MESSAGETABLE", "STRINGTABLE", "VERSIONINFO", "HTML",   "MANIFEST",
    "DLGINCLUDE",   "PLUGPLAY", "VXD",          "ANICURSOR",   "ANIICON",     "TOOLBAR"};

std::u16string UpperAscii(const std::string& word) {
  std::u16string out;
  for (const char c : word) out.push_back(static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  return out;
}

// mIsLong travels with the value through an expression and decides in the end whether a data list
// stores four bytes or two.
struct Value {
  std::uint32_t mValue = 0;
  bool mIsLong = false;
};

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::filesystem::path directory)
      : mTokens(std::move(tokens)), mDirectory(std::move(directory)) {}

  ParsedScript Run() {
    while (Current().mKind != TokenKind::kEnd) Statement();
    return std::move(mResult);
  }

 private:
  const Token& Current() const { return mTokens[mPos]; }
  // Stays on the final kEnd token, so Current() remains in range however often this is called. The
  // list must not be empty, which Tokenize guarantees. Returned references stay valid, since
  // mTokens is not changed while parsing.
  const Token& Take() { return mTokens[mPos < mTokens.size() - 1 ? mPos++ : mPos]; }
  bool IsPunct(char c) const { return Current().mKind == TokenKind::kPunct && Current().mText[0] == c; }
  bool IsWord(std::string_view w) const { return Current().mKind == TokenKind::kWord && Current().mText == w; }

  // Reports the line of the current token, so it has to be called before the offending token is
  // taken.
  [[noreturn]] void Fail(const std::string& message) const { throw ScriptError(Current().mLine, message); }

  static std::string Describe(const Token& t) {
    switch (t.mKind) {
      case TokenKind::kWord: return "'" + t.mText + "'";
      case TokenKind::kNumber: return "number " + std::to_string(t.mValue);
      case TokenKind::kString:
      case TokenKind::kWideString: return "a string";
      case TokenKind::kPunct: return "'" + t.mText + "'";
      case TokenKind::kEnd: return "end of file";
    }
    return "?";
  }

  void Statement() {
    if (IsWord("LANGUAGE")) {
      Take();
      const std::uint32_t primary = Expression().mValue;
      if (!IsPunct(',')) Fail("expected ',' between the primary and the sub-language, found " + Describe(Current()));
      Take();
      const std::uint32_t sub = Expression().mValue;
      // Sub-language in the upper 6 bits, primary language in the lower 10: LANG_ENGLISH with
      // SUBLANG_ENGLISH_US gives (1 << 10) | 9 = 0x0409. It applies to the resources declared
      // after it.
      mLanguage = static_cast<std::uint16_t>(((sub & 0x3F) << 10) | (primary & 0x3FF));
      return;
    }
    Resource resource;
    resource.mLine = Current().mLine;
    resource.mLanguage = mLanguage;
    resource.mName = Id("resource name");
    resource.mType = Type();
    if (Current().mKind == TokenKind::kString) {
      resource.mData = FileBytes(Take());
    } else if (IsWord("BEGIN") || IsPunct('{')) {
      Take();
      resource.mData = DataList();
    } else {
      Fail("expected BEGIN, '{' or a file name after the resource type, found " + Describe(Current()));
    }
    mResult.mResources.push_back(std::move(resource));
  }

  ResourceId Id(const char* what) {
    const Token& t = Current();
    if (t.mKind == TokenKind::kNumber) {
      if (t.mValue > 0xFFFF) Fail(std::string(what) + " " + std::to_string(t.mValue) + " exceeds 16 bits");
      Take();
      return ResourceId::Number(static_cast<std::uint16_t>(t.mValue));
    }
    if (t.mKind == TokenKind::kWord) {
      // Checked for names as well as types, since both are read here; a resource thus cannot be
      // called ICON either.
      for (const std::string_view k : kUnsupportedKinds) {
        if (t.mText == k) Fail("resource kind " + t.mText + " is not supported (only raw data resources are)");
      }
      Take();
      return ResourceId::Name(UpperAscii(t.mText));
    }
    Fail(std::string("expected a ") + what + " (a number or a word), found " + Describe(t));
  }

  ResourceId Type() {
    // Handled before Id, which would turn the word into a named type instead of number 10.
    if (IsWord("RCDATA")) {
      Take();
      return ResourceId::Number(kRcDataType);
    }
    return Id("resource type");
  }

  std::vector<std::uint8_t> FileBytes(const Token& name) {
    std::filesystem::path path = std::filesystem::path(name.mText);
    // Relative names start from the directory given to ParseScript; absolute ones are used as they
    // are.
    if (path.is_relative()) path = mDirectory / path;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError(name.mLine, "cannot read file '" + path.string() + "'");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ScriptError(name.mLine, "cannot read file '" + path.string() + "'");
    mResult.mIncludedFiles.push_back(path);
    return bytes;
  }

  std::vector<std::uint8_t> DataList() {
    std::vector<std::uint8_t> data;
    if (IsWord("END") || IsPunct('}')) {
      Take();
      return data;
    }
    // An item must follow each comma, so a trailing comma before the end is refused. Either END or
    // '}' closes the list, whichever way it was opened.
    for (;;) {
      DataItem(data);
      if (IsWord("END") || IsPunct('}')) {
        Take();
        return data;
      }
      if (!IsPunct(',')) Fail("expected ',' or the end of the data list, found " + Describe(Current()));
      Take();
    }
  }

  void DataItem(std::vector<std::uint8_t>& data) {
    const TokenKind kind = Current().mKind;
    if (kind == TokenKind::kString || kind == TokenKind::kWideString) {
      // Adjacent strings of one kind join into one item, as in C.
      while (Current().mKind == kind) {
        const Token& t = Take();
        // No terminator is added; a script that needs one writes \0 in the string.
        if (kind == TokenKind::kString) {
          data.insert(data.end(), t.mText.begin(), t.mText.end());
        } else {
          for (const char16_t u : t.mWide) {
            data.push_back(static_cast<std::uint8_t>(u & 0xFF));
            data.push_back(static_cast<std::uint8_t>(u >> 8));
          }
        }
      }
      return;
    }
    if (kind == TokenKind::kEnd) Fail("data list is not closed by END or '}'");
    const Value v = Expression();
    // Stored low byte first: 1 gives 01 00 and 1L gives 01 00 00 00. Without L the upper 16 bits
    // are dropped, so -1, which is 0xFFFFFFFF here, gives FF FF.
    const int width = v.mIsLong ? 4 : 2;
    for (int i = 0; i < width; ++i) data.push_back(static_cast<std::uint8_t>(v.mValue >> (8 * i)));
  }

  // Constant expressions with C's precedence; a value is 32 bits wide when any number in it has the L suffix.
  Value Expression() { return Binary(0); }

  static int Precedence(char op) {
    switch (op) {
      case '|': return 1;
      case '^': return 2;
      case '&': return 3;
      case '+':
      case '-': return 4;
      case '*':
      case '/':
      case '%': return 5;
      default: return -1;
    }
  }

  Value Binary(int minPrecedence) {
    Value left = Unary();
    for (;;) {
      if (Current().mKind != TokenKind::kPunct) return left;
      const char op = Current().mText[0];
      const int p = Precedence(op);
      // Punctuation that is no binary operator, such as ',' or ')', has precedence -1 and ends the
      // expression, leaving the token to the caller.
      if (p < 0 || p < minPrecedence) return left;
      // Kept from the operator, as the current token has moved on by the time a zero divisor is
      // noticed.
      const int line = Current().mLine;
      Take();
      // p + 1 makes operators of equal rank group to the left: in 10 - 4 - 3 the right side reads
      // only 4, left becomes 6, and the loop goes on to subtract 3.
      const Value right = Binary(p + 1);
      left.mIsLong = left.mIsLong || right.mIsLong;
      switch (op) {
        case '|': left.mValue |= right.mValue; break;
        case '^': left.mValue ^= right.mValue; break;
        case '&': left.mValue &= right.mValue; break;
        case '+': left.mValue += right.mValue; break;
        case '-': left.mValue -= right.mValue; break;
        case '*': left.mValue *= right.mValue; break;
        case '/':
        case '%':
          if (right.mValue == 0) throw ScriptError(line, "division by zero in a constant expression");
          left.mValue = op == '/' ? left.mValue / right.mValue : left.mValue % right.mValue;
          break;
      }
    }
  }

  Value Unary() {
    if (IsPunct('-') || IsPunct('~')) {
      const char op = Take().mText[0];
      Value v = Unary();
      v.mValue = op == '-' ? 0u - v.mValue : ~v.mValue;
      return v;
    }
    if (IsPunct('(')) {
      Take();
      const Value v = Expression();
      if (!IsPunct(')')) Fail("expected ')', found " + Describe(Current()));
      Take();
      return v;
    }
    const Token& t = Current();
    if (t.mKind == TokenKind::kNumber) {
      Take();
      return Value{t.mValue, t.mIsLong};
    }
    if (t.mKind == TokenKind::kWord) {
      for (const auto& [name, value] : kConstants) {
        if (t.mText == name) {
          Take();
          return Value{value, false};
        }
      }
      Fail("unknown name '" + t.mText + "' in a constant expression");
    }
    Fail("expected a number, found " + Describe(t));
  }

  std::vector<Token> mTokens;
  std::size_t mPos = 0;
  std::filesystem::path mDirectory;
  std::uint16_t mLanguage = kDefaultLanguage;
  ParsedScript mResult;
};

}  // namespace

// The whole script is tokenized first, so a lexical error anywhere is reported before any error of
// grammar.
ParsedScript ParseScript(std::string_view script, const std::filesystem::path& directory) {
  return Parser(Tokenize(script), directory).Run();
}

}  // namespace rcembed
