// A resource script that the tool cannot read: the message names the script's line.
#pragma once

#include <stdexcept>
#include <string>

namespace rcembed {

class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& message) : std::runtime_error(message), mLine(line) {}
  int Line() const { return mLine; }

 private:
  int mLine;
};

}  // namespace rcembed
