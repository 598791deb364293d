// The host's localiser: texts are looked up by keys of the form "$$$/<path>=<default text>".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <BXTFoundation/ProcessLifetime.h>
#include <BXTFoundation/String.h>

namespace zilcore::config {

class Localizer {
 public:
  static Localizer& Get();

  // The language whose texts the tables hold, e.g. "en_US".
  virtual std::string GetLanguage() const;
  // The localised text for a key text "$$$/<path>=<default>": the table's text for the path, or the default
  // text after the first '=' when the path is unknown (the whole key when it has no '=').
  virtual BXT::String LocalizeString(std::string_view keyText) const;

  // Adds or replaces the text of a key path (the part before '='); the host loads its tables this way.
  void SetText(const std::string& keyPath, const BXT::String& text);
  void ClearTexts();

 protected:
  Localizer() = default;
  ~Localizer() = default;
  template <typename T, typename... Args>
  friend T& BXT::ProcessLifetime(Args&&... args);

 private:
  mutable std::mutex mMutex;
  std::map<std::string, BXT::String, std::less<>> mTexts;
};

}  // namespace zilcore::config
