/*
 * Turns a message key into an exception: the text comes from the Localizer, numbered markers in it
 * are filled from the replacements, and the Error carries both the finished text and the
 * unlocalized key.
 */
#include "zilcore/config/Error.h"

#include "zilcore/config/Localizer.h"

namespace zilcore::config {

Error::Error(std::int32_t level, std::string messageKey, std::int32_t area, std::int32_t code, std::string text)
    : mLevel(level), mMessageKey(std::move(messageKey)), mArea(area), mCode(code), mText(std::move(text)) {}

void ThrowError(std::int32_t level, const char* messageKey, std::int32_t area, std::int32_t code,
                const std::vector<BXT::String>* replacements) {
  const std::string key = messageKey != nullptr ? messageKey : "";
  BXT::String text = Localizer::Get().LocalizeString(key);
  if (replacements != nullptr) {
    for (std::size_t i = 0; i < replacements->size(); ++i) {
      const BXT::String marker = BXT::MakeString("^" + std::to_string(i));
      // The search resumes after the inserted text, so a replacement for ^0 that itself contains
      // "^0" is not expanded again and cannot loop forever.
      for (std::size_t at = text.find(marker); at != BXT::String::npos;
           at = text.find(marker, at + (*replacements)[i].size())) {
        text.replace(at, marker.size(), (*replacements)[i]);
      }
    }
  }
  throw Error(level, key, area, code, BXT::MakeStdString(text));
}

}  // namespace zilcore::config
