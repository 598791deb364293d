/*
 * Copies a resource out of a loaded module by finding, loading and locking it through the Windows
 * resource calls.
 */
#include "zilcore/utility/ModuleResources.h"

#include <windows.h>

namespace zilcore::utility {
namespace {

// The wide characters of the system's calls: UTF-16 on both systems.
std::basic_string<WCHAR> Wide(const BXT::String& text) { return {text.begin(), text.end()}; }

}  // namespace

bool GetBinaryFromModule(void* module, const BXT::String& name, const BXT::String& type, std::vector<char>& bytes) {
  // Cleared before the first check, so a failed call leaves no old bytes behind.
  bytes.clear();
  if (module == nullptr) return false;
  const auto wideName = Wide(name);
  const auto wideType = Wide(type);
  const HMODULE handle = static_cast<HMODULE>(module);
  HRSRC resource = FindResourceW(handle, wideName.c_str(), wideType.c_str());
  if (resource == nullptr) return false;
  HGLOBAL loaded = LoadResource(handle, resource);
  const DWORD size = SizeofResource(handle, resource);
  const auto* first = static_cast<const char*>(LockResource(loaded));
  if (first == nullptr) return false;
  // LockResource points into the module's own image, which is not ours to free; the copy stays
  // valid after the module is unloaded.
  bytes.assign(first, first + size);
  return true;
}

}  // namespace zilcore::utility
