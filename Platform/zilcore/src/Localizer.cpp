/*
 * Serves texts from a mutex-guarded table that lives as long as the process, falling back on the
 * key's own text.
 */
#include "zilcore/config/Localizer.h"

#include <BXTFoundation/ProcessLifetime.h>

namespace zilcore::config {

Localizer& Localizer::Get() {
  // Plug-ins may look texts up while the process shuts down.
  static Localizer& sLocalizer = BXT::ProcessLifetime<Localizer>();
  return sLocalizer;
}

std::string Localizer::GetLanguage() const { return "en_US"; }

BXT::String Localizer::LocalizeString(std::string_view keyText) const {
  const auto equals = keyText.find('=');
  // Without '=' this is the whole key. "menu/open=Open" looks up "menu/open" and, if that has no
  // entry, yields "Open".
  const std::string_view path = keyText.substr(0, equals);
  {
    std::lock_guard lock(mMutex);
    auto it = mTexts.find(path);
    // The copy is made under the lock, before SetText or ClearTexts can change the entry.
    if (it != mTexts.end()) return it->second;
  }
  if (equals == std::string_view::npos) return BXT::MakeString(keyText);
  return BXT::MakeString(keyText.substr(equals + 1));
}

void Localizer::SetText(const std::string& keyPath, const BXT::String& text) {
  std::lock_guard lock(mMutex);
  mTexts[keyPath] = text;
}

void Localizer::ClearTexts() {
  std::lock_guard lock(mMutex);
  mTexts.clear();
}

}  // namespace zilcore::config
