/*
 * Turns the text of a layout script into a SorbLayout by recursive descent. The parser holds one
 * token of lookahead and pulls the next from the lexer each time it consumes one, so the text is
 * read once from front to back. Each token carries the line and column where it starts; elements
 * and values copy these, so that later stages can still point into the script. The first fault
 * ends the parse with a SorbSyntaxError. Only the grammar is checked here: control kinds and
 * attribute names pass through unjudged.
 */
#include <zilsorb/SorbScript.h>

#include <cctype>
#include <cstdlib>
#include <iterator>

namespace zilsorb {

SorbSyntaxError::SorbSyntaxError(int line, int column, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
      mLine(line),
      mColumn(column) {}

namespace {

enum class TokenKind { kWord, kNumber, kString, kPunct, kEnd };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  double number = 0;
  int line = 1;
  int column = 1;
};

// The cast matters: the character functions are undefined for negative values, which a plain char
// can hold. '@' belongs to words so that a list entry such as @a arrives as one token.
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '.'; }

class Lexer {
 public:
  explicit Lexer(std::string text) : mText(std::move(text)) {}

  // At the end of the text it returns a kEnd token, and does so again on further calls.
  Token Next() {
    SkipSpaceAndComments();
    Token t;
    t.line = mLine;
    t.column = mColumn;
    if (mPos >= mText.size()) return t;
    const char c = mText[mPos];
    if (IsWordStart(c)) {
      t.kind = TokenKind::kWord;
      while (mPos < mText.size() && IsWordChar(mText[mPos])) t.text += Take();
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      t.kind = TokenKind::kNumber;
      // A sign belongs to the number only at its start or after an exponent's 'e': 1e-5 is one
      // token, while 3-4 splits into 3 and -4. Letters are taken in as well, so that 12px becomes
      // one faulty token instead of a number and a word.
      while (mPos < mText.size() && (std::isalnum(static_cast<unsigned char>(mText[mPos])) || mText[mPos] == '.' ||
                                     ((mText[mPos] == '-' || mText[mPos] == '+') &&
                                      (t.text.empty() || t.text.back() == 'e' || t.text.back() == 'E')))) {
        t.text += Take();
      }
      char* end = nullptr;
      t.number = std::strtod(t.text.c_str(), &end);
      // strtod must have consumed the whole token: 12px stops at 'p', and a lone '-' converts
      // nothing.
      if (t.text.empty() || end == nullptr || *end != '\0') {
        throw SorbSyntaxError(t.line, t.column, "'" + t.text + "' is not a number");
      }
    } else if (c == '\'') {
      t.kind = TokenKind::kString;
      Take();
      for (;;) {
        // There are no escapes: a string cannot contain a quote or a line break. The error points
        // at the opening quote.
        if (mPos >= mText.size() || mText[mPos] == '\n') {
          throw SorbSyntaxError(t.line, t.column, "a string that is not closed on its line");
        }
        const char s = Take();
        if (s == '\'') break;
        t.text += s;
      }
    } else if (std::string_view("{}();:,[]").find(c) != std::string_view::npos) {
      t.kind = TokenKind::kPunct;
      t.text = std::string(1, Take());
    } else {
      throw SorbSyntaxError(t.line, t.column, std::string("unexpected character '") + c + "'");
    }
    return t;
  }

 private:
  // The one place that moves mPos, which keeps line and column in step with it. The caller checks
  // that a character is left. Columns count bytes, so a character of two bytes advances the column
  // by two.
  char Take() {
    const char c = mText[mPos++];
    if (c == '\n') {
      ++mLine;
      mColumn = 1;
    } else {
      ++mColumn;
    }
    return c;
  }

  void SkipSpaceAndComments() {
    for (;;) {
      while (mPos < mText.size() && std::isspace(static_cast<unsigned char>(mText[mPos]))) Take();
      if (mPos + 1 < mText.size() && mText[mPos] == '/' && mText[mPos + 1] == '*') {
        // Remembers the opening, since by the time a missing end is noticed the position is at the
        // end of the text.
        const int line = mLine, column = mColumn;
        Take();
        Take();
        while (!(mPos + 1 < mText.size() && mText[mPos] == '*' && mText[mPos + 1] == '/')) {
          if (mPos >= mText.size()) throw SorbSyntaxError(line, column, "a comment that is never closed");
          Take();
        }
        Take();
        Take();
        continue;
      }
      return;
    }
  }

  std::string mText;
  std::size_t mPos = 0;
  int mLine = 1;
  int mColumn = 1;
};

class Parser {
 public:
  // Loads the lookahead token, so a fault in the very first token already throws from here.
  explicit Parser(std::string text) : mLexer(std::move(text)) { mToken = mLexer.Next(); }

  SorbLayout Layout() {
    ExpectWord("layout");
    SorbLayout layout;
    layout.name = Word("a layout name");
    Expect('{');
    ExpectWord("view");
    layout.view = Element();
    if (!layout.view.isContainer) Fail("the view must hold its controls in braces");
    Expect('}');
    // Without this check, anything after the closing brace would be silently ignored.
    if (mToken.kind != TokenKind::kEnd) Fail("text after the layout's closing brace");
    return layout;
  }

 private:
  // Reports at the lookahead token, so a check should come before the Advance that consumes the
  // token it judges.
  [[noreturn]] void Fail(const std::string& message) const {
    throw SorbSyntaxError(mToken.line, mToken.column, message);
  }

  std::string Describe() const {
    switch (mToken.kind) {
      case TokenKind::kEnd: return "the end of the script";
      case TokenKind::kString: return "a string";
      default: return "'" + mToken.text + "'";
    }
  }

  bool IsPunct(char c) const { return mToken.kind == TokenKind::kPunct && mToken.text[0] == c; }

  // Copies the token before the lexer replaces it. A malformed next token throws from here, before
  // the parser has asked for it.
  Token Advance() {
    Token t = mToken;
    mToken = mLexer.Next();
    return t;
  }

  void Expect(char c) {
    if (!IsPunct(c)) Fail(std::string("expected '") + c + "', found " + Describe());
    Advance();
  }

  void ExpectWord(const char* word) {
    if (mToken.kind != TokenKind::kWord || mToken.text != word)
      Fail(std::string("expected '") + word + "', found " + Describe());
    Advance();
  }

  std::string Word(const char* what) {
    if (mToken.kind != TokenKind::kWord) Fail(std::string("expected ") + what + ", found " + Describe());
    return Advance().text;
  }

  // Parses a kind, optional attributes, then braces or a semicolon, and calls itself for each
  // child. Braces mark a container even when empty, so 'row {}' and 'row;' stay distinguishable.
  SorbElement Element() {
    SorbElement e;
    e.line = mToken.line;
    e.column = mToken.column;
    e.kind = Word("a control kind");
    if (IsPunct('(')) {
      Advance();
      if (!IsPunct(')')) {
        for (;;) {
          // After a comma another attribute must follow: empty parentheses are accepted, a
          // trailing comma is not.
          e.attributes.push_back(Attribute());
          if (!IsPunct(',')) break;
          Advance();
        }
      }
      Expect(')');
    }
    if (IsPunct('{')) {
      Advance();
      e.isContainer = true;
      while (!IsPunct('}')) {
        // Names the element left open; otherwise the recursive call would only complain about a
        // missing control kind.
        if (mToken.kind == TokenKind::kEnd) Fail("expected '}' to close '" + e.kind + "', found " + Describe());
        e.children.push_back(Element());
      }
      Advance();
    } else if (IsPunct(';')) {
      Advance();
    } else {
      Fail("expected ';' or '{' after '" + e.kind + "', found " + Describe());
    }
    return e;
  }

  // Repeated keys are kept as they come; the tree builder rejects them.
  std::pair<std::string, SorbValue> Attribute() {
    const std::string key = Word("an attribute name");
    Expect(':');
    SorbValue v;
    v.line = mToken.line;
    v.column = mToken.column;
    switch (mToken.kind) {
      case TokenKind::kNumber:
        v.type = SorbValue::Type::kNumber;
        v.number = Advance().number;
        break;
      case TokenKind::kString:
        v.type = SorbValue::Type::kString;
        v.text = Advance().text;
        break;
      case TokenKind::kWord:
        v.type = SorbValue::Type::kWord;
        v.text = Advance().text;
        break;
      default:
        if (!IsPunct('[')) Fail("expected a value for '" + key + "', found " + Describe());
        Advance();
        v.type = SorbValue::Type::kList;
        while (!IsPunct(']')) {
          const std::string item = Word("a list entry");
          // A bare '@' is refused, so no stored entry is empty.
          if (item.size() < 2 || item[0] != '@') Fail("a list entry starts with '@'");
          v.items.push_back(item.substr(1));
          // A comma may stand before the bracket: [@a, @b,] gives a and b, and [] gives an empty
          // list.
          if (IsPunct(','))
            Advance();
          else if (!IsPunct(']'))
            Fail("expected ',' or ']', found " + Describe());
        }
        Advance();
        break;
    }
    return {key, v};
  }

  Lexer mLexer;
  Token mToken;
};

}  // namespace

SorbLayout ParseSorbLayout(std::istream& stream) {
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return Parser(std::move(text)).Layout();
}

}  // namespace zilsorb
