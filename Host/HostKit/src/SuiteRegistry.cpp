/*
 * Keeps one process-wide map from a suite's name and version to its pointer and serves it through
 * a table of two plain functions. OfferSuite, WithdrawSuite and Acquire take the same mutex, so
 * they may run on different threads.
 */
#include "HostKit/SuiteRegistry.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include <BXTFoundation/ProcessLifetime.h>

namespace HostKit {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, std::int32_t>, const void*> suites;
};

Registry& TheRegistry() {
  static Registry& sRegistry = BXT::ProcessLifetime<Registry>();
  return sRegistry;
}

std::atomic<std::int64_t> sAcquisitions{0};

std::int32_t Acquire(const char* name, std::int32_t version, const void** suite) {
  // Counts every request, including those that find nothing.
  ++sAcquisitions;
  if (suite == nullptr) return kSuiteNotFound;
  *suite = nullptr;
  if (name == nullptr) return kSuiteNotFound;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.suites.find({name, version});
  if (it == registry.suites.end()) return kSuiteNotFound;
  *suite = it->second;
  return 0;
}

// Nothing to undo: Acquire hands out the stored pointer and keeps no count per suite.
std::int32_t Release(const char*, std::int32_t) { return 0; }

const ImporterAPI::SuiteServiceTable sService{&Acquire, &Release};

}  // namespace

void OfferSuite(const std::string& name, std::int32_t version, const void* suite) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A second offer of the same name and version replaces the pointer.
  registry.suites[{name, version}] = suite;
}

void WithdrawSuite(const std::string& name, std::int32_t version) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.suites.erase({name, version});
}

const ImporterAPI::SuiteServiceTable* SuiteService() { return &sService; }
std::int64_t SuiteAcquisitions() { return sAcquisitions.load(); }

}  // namespace HostKit
