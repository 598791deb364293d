// The host's error: raised by its libraries and by code that follows their conventions, caught by whoever
// called into them. what() is the localised message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <BXTFoundation/String.h>

namespace zilcore::config {

class Error : public std::exception {
 public:
  Error(std::int32_t level, std::string messageKey, std::int32_t area, std::int32_t code, std::string text);
  const char* what() const noexcept override { return mText.c_str(); }

  std::int32_t Level() const { return mLevel; }
  // The localisation key text the error was raised with, e.g. "$$$/zilcore/...=An ... occurred!".
  const std::string& MessageKey() const { return mMessageKey; }
  std::int32_t Area() const { return mArea; }
  std::int32_t Code() const { return mCode; }

 private:
  std::int32_t mLevel;
  std::string mMessageKey;
  std::int32_t mArea;
  std::int32_t mCode;
  std::string mText;
};

// Raises Error with the message localised; "^0", "^1", ... in the text become the replacement values.
[[noreturn]] void ThrowError(std::int32_t level, const char* messageKey, std::int32_t area, std::int32_t code,
                             const std::vector<BXT::String>* replacements = nullptr);

}  // namespace zilcore::config
