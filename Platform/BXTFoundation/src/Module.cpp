#include "BXTFoundation/Module.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "BXTFoundation/ProcessLifetime.h"

namespace BXT {
namespace {

// A library still loaded at exit releases its module after the statics made later than its own are gone,
// and the registry is made later (when the library attaches).
std::mutex& RegistryMutex() {
  static std::mutex& sMutex = ProcessLifetime<std::mutex>();
  return sMutex;
}

std::vector<const void*>& Registry() {
  static std::vector<const void*>& sModules = ProcessLifetime<std::vector<const void*>>();
  return sModules;
}

}  // namespace

Module::Module(void* instanceHandle) : mInstanceHandle(instanceHandle) {
  std::lock_guard lock(RegistryMutex());
  Registry().push_back(instanceHandle);
}

Module::~Module() {
  std::lock_guard lock(RegistryMutex());
  auto& modules = Registry();
  auto it = std::find(modules.begin(), modules.end(), mInstanceHandle);
  if (it != modules.end()) modules.erase(it);
}

std::int32_t Module::Create(void* instanceHandle, ObjectPtr& out) {
  if (instanceHandle == nullptr) return -1;
  out = ObjectPtr(new Module(instanceHandle));
  return 0;
}

std::size_t Module::CountFor(const void* instanceHandle) {
  std::lock_guard lock(RegistryMutex());
  const auto& modules = Registry();
  return static_cast<std::size_t>(std::count(modules.begin(), modules.end(), instanceHandle));
}

}  // namespace BXT
