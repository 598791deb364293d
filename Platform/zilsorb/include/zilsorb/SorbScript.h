// The layout-script language: one `layout NAME { view KIND(attributes) { ... } }` block. Containers take
// attributes in parentheses and children in braces, a leaf ends with a semicolon; attributes are
// `key: value` separated by commas, values numbers, single-quoted strings, bare words or `[@a, @b]` lists;
// block comments are ignored.
#pragma once

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zilui/ui/UI_Node.h>

namespace zilsorb {

// A fault in a script, at a line and column (both from 1).
class SorbSyntaxError : public std::runtime_error {
 public:
  SorbSyntaxError(int line, int column, const std::string& message);
  int Line() const { return mLine; }
  int Column() const { return mColumn; }

 private:
  int mLine;
  int mColumn;
};

struct SorbValue {
  enum class Type { kNumber, kString, kWord, kList };
  Type type = Type::kNumber;
  double number = 0;
  std::string text;                // string or word
  std::vector<std::string> items;  // list entries, without their '@'
  int line = 0;
  int column = 0;
};

struct SorbElement {
  std::string kind;
  std::vector<std::pair<std::string, SorbValue>> attributes;
  std::vector<SorbElement> children;
  bool isContainer = false;
  int line = 0;
  int column = 0;
};

struct SorbLayout {
  std::string name;
  SorbElement view;
};

SorbLayout ParseSorbLayout(std::istream& stream);

// The node tree of a layout's view, each `name` localised; throws SorbSyntaxError for an unknown control
// kind, an unknown attribute or a value of the wrong form.
zilui::ui::UI_NodePtr BuildSorbTree(const SorbElement& view);

}  // namespace zilsorb
