// The plug-in's door to the host suites: the suite service registered at initialisation, and a cache of
// every suite acquired through it, so that a suite is asked of the host once per process.
#pragma once

#include <atomic>
#include <cstdint>

#include <ImporterAPI/Suites.h>

namespace ARRIRAW::host {

// Registers the host's suite service. The first registration stores it; later ones only count.
void RegisterSuiteService(const ImporterAPI::SuiteServiceTable* service);

// 0 with the suite in `out`, kSuiteNoService before any registration, otherwise the service's own result
// (with `out` null). Results, failures included, are cached by name and version.
[[nodiscard]] std::int32_t AcquireSuite(const char* name, std::int32_t version, const void** out);

// A process-wide pointer to one suite, kept by the code that uses it: null until the first successful
// acquisition, then the cached suite. Racing users both acquire and agree on the same pointer.
template <typename Suite>
class SuitePointer {
 public:
  constexpr explicit SuitePointer(ImporterAPI::SuiteName which) : mWhich(which) {}

  // The suite, or null when the host does not offer it.
  const Suite* Get() {
    const Suite* current = mSuite.load(std::memory_order_acquire);
    if (current != nullptr) return current;
    const void* acquired = nullptr;
    if (AcquireSuite(mWhich.name, mWhich.version, &acquired) != 0 || acquired == nullptr) return nullptr;
    const Suite* expected = nullptr;
    mSuite.compare_exchange_strong(expected, static_cast<const Suite*>(acquired), std::memory_order_acq_rel);
    return mSuite.load(std::memory_order_acquire);
  }
  // Back to null, so that the next use acquires anew (tests that change what the host offers).
  void ForgetForTesting() { mSuite.store(nullptr, std::memory_order_release); }

 private:
  ImporterAPI::SuiteName mWhich;
  std::atomic<const Suite*> mSuite{nullptr};
};

// Forgets the registered service and every cached suite (the library's tests start from nothing with it).
void ResetSuiteCacheForTesting();

}  // namespace ARRIRAW::host
