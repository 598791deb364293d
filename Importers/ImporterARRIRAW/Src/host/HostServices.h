// The one door to what the host hands the plug-in: its memory and utility functions (reached from the
// parameter record of a request), its suite service, the suites cached for the process and those asked anew
// on every use. Nothing else in the plug-in walks the host's records to find them.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ImporterAPI/HostRecords.h>
#include <ImporterAPI/ImageProcessingSuite.h>
#include <ImporterAPI/LegacySuite.h>
#include <ImporterAPI/StringSuite.h>
#include <ImporterAPI/Suites.h>
#include <ImporterAPI/TransmitSuite.h>
#include <ImporterAPI/VPixSuites.h>

namespace ARRIRAW::host {

class HostServices {
 public:
  // The function tables of the host that sent `hostParams`; any part may be missing (null record included).
  explicit HostServices(const ImporterAPI::HostParamsRec* hostParams);

  // The memory functions, or null when the host gave none usable (allocate, size and dispose are needed).
  const ImporterAPI::HostMemoryFuncs* Memory() const { return mMemory; }
  // The suite service, or null.
  const ImporterAPI::SuiteServiceTable* SuiteService() const { return mSuiteService; }

  // Registers this host's suite service with the process's suite cache (initialisation).
  void RegisterSuiteService() const;

  // Suites asked of the service anew for each request and never cached: null when the host offers none.
  const ImporterAPI::StringSuite1* StringSuite() const;

  // Suites cached for the process once the host registered its service: null when the host offers none.
  static const ImporterAPI::VPixSuite1* VPixSuite();
  static const ImporterAPI::VPixCacheSuite6* VPixCacheSuite();
  static const ImporterAPI::VPixCreator2Suite3* VPixCreatorSuite();
  static const ImporterAPI::ImageProcessingSuite2* ImageProcessingSuite();
  static const ImporterAPI::TransmitInvocationSuite1* TransmitSuite();
  static const ImporterAPI::LegacySuite1* LegacySuite();
  // Forgets those suites, so that each is asked for anew (the suite cache's reset for tests does it).
  static void ForgetSuitesForTesting();

 private:
  const ImporterAPI::HostMemoryFuncs* mMemory = nullptr;
  const ImporterAPI::SuiteServiceTable* mSuiteService = nullptr;
};

// A block from the host's memory functions, disposed of unless it is handed to the host with Release.
class HostMemoryBlock {
 public:
  HostMemoryBlock() = default;
  // `bytes` from the host, or an empty owner when the host gave none or the size does not fit its functions.
  HostMemoryBlock(const HostServices& host, std::size_t bytes);
  ~HostMemoryBlock();
  HostMemoryBlock(const HostMemoryBlock&) = delete;
  HostMemoryBlock& operator=(const HostMemoryBlock&) = delete;

  void* Get() const { return mBlock; }
  // The block, now the host's.
  [[nodiscard]] void* Release();

 private:
  const ImporterAPI::HostMemoryFuncs* mMemory = nullptr;
  void* mBlock = nullptr;
};

}  // namespace ARRIRAW::host
