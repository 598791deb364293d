#include "host/SuiteCache.h"

#include <map>
#include <string>
#include <utility>

#include <zilcore/threads/RecursiveMutex.h>

#include "host/HostServices.h"

namespace ARRIRAW::host {
namespace {

struct SuiteCache {
  zilcore::threads::RecursiveMutex mutex;
  const ImporterAPI::SuiteServiceTable* service = nullptr;
  std::int32_t registrations = 0;
  std::map<std::pair<std::string, std::int32_t>, const void*> suites;
};

SuiteCache& Cache() {
  // Destroyed when the library is unloaded, so that a host that unloads and reloads it loses nothing.
  static SuiteCache sCache;
  return sCache;
}

}  // namespace

void RegisterSuiteService(const ImporterAPI::SuiteServiceTable* service) {
  SuiteCache& cache = Cache();
  zilcore::threads::RecursiveMutexLock lock(cache.mutex);
  ++cache.registrations;
  if (cache.registrations == 1 || cache.service == nullptr) cache.service = service;
}

std::int32_t AcquireSuite(const char* name, std::int32_t version, const void** out) {
  SuiteCache& cache = Cache();
  zilcore::threads::RecursiveMutexLock lock(cache.mutex);
  if (cache.service == nullptr || cache.service->AcquireSuite == nullptr) return ImporterAPI::kSuiteNoService;
  auto key = std::make_pair(std::string(name), version);
  if (auto it = cache.suites.find(key); it != cache.suites.end()) {
    *out = it->second;
    return 0;
  }
  // The host is asked while the lock is held: racing first users then wait for the one answer instead of
  // each asking, so a suite is asked for once per process. The lock is recursive, so a host whose
  // acquisition comes back into the plug-in for another suite does not deadlock.
  const void* suite = nullptr;
  const std::int32_t result = cache.service->AcquireSuite(name, version, &suite);
  if (result != 0) suite = nullptr;
  *out = suite;
  cache.suites.emplace(std::move(key), suite);
  return result;
}

void ResetSuiteCacheForTesting() {
  SuiteCache& cache = Cache();
  zilcore::threads::RecursiveMutexLock lock(cache.mutex);
  cache.service = nullptr;
  cache.registrations = 0;
  cache.suites.clear();
  HostServices::ForgetSuitesForTesting();
}

}  // namespace ARRIRAW::host
