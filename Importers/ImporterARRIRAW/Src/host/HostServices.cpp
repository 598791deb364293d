/*
 * Finds the host's memory functions and suite service from a request's parameter record, and hands
 * out suites and memory blocks. Each HostServices object holds its own request's tables, while six
 * suite pointers are shared by the whole process and filled through the suite cache on first use.
 * Those six therefore need a registered service before they yield anything; the string suite goes
 * straight to the object's own service.
 */
#include "host/HostServices.h"

#include <limits>

#include "host/SuiteCache.h"

namespace ARRIRAW::host {
namespace {

SuitePointer<ImporterAPI::VPixSuite1> sVPixSuite{ImporterAPI::kVPixSuite};
SuitePointer<ImporterAPI::VPixCacheSuite6> sCacheSuite{ImporterAPI::kVPixCacheSuite};
SuitePointer<ImporterAPI::VPixCreator2Suite3> sCreatorSuite{ImporterAPI::kVPixCreator2Suite};
SuitePointer<ImporterAPI::ImageProcessingSuite2> sImageProcessingSuite{ImporterAPI::kImageProcessingSuite};
SuitePointer<ImporterAPI::TransmitInvocationSuite1> sTransmitSuite{ImporterAPI::kTransmitInvocationSuite};
SuitePointer<ImporterAPI::LegacySuite1> sLegacySuite{ImporterAPI::kLegacySuite};

}  // namespace

// Clears only these pointers; the cache behind them keeps its entries, so a real fresh start goes
// through the cache's reset, which calls this.
void HostServices::ForgetSuitesForTesting() {
  sVPixSuite.ForgetForTesting();
  sCacheSuite.ForgetForTesting();
  sCreatorSuite.ForgetForTesting();
  sImageProcessingSuite.ForgetForTesting();
  sTransmitSuite.ForgetForTesting();
  sLegacySuite.ForgetForTesting();
}

HostServices::HostServices(const ImporterAPI::HostParamsRec* hostParams) {
  const ImporterAPI::HostFunctionsRec* functions = hostParams != nullptr ? hostParams->functions : nullptr;
  if (functions == nullptr) return;
  const ImporterAPI::HostMemoryFuncs* memory = functions->memoryFuncs;
  // All three or none: a block that could be allocated but not disposed of would leak.
  if (memory != nullptr && memory->allocate != nullptr && memory->size != nullptr && memory->dispose != nullptr) {
    mMemory = memory;
  }
  const ImporterAPI::HostUtilityFuncs* utility = functions->utilityFuncs;
  if (utility != nullptr && utility->getSuiteService != nullptr) mSuiteService = utility->getSuiteService();
}

void HostServices::RegisterSuiteService() const {
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // argument.
  if (mSuiteService != nullptr) host::RegisterSuiteService(mSuiteService);
}

const ImporterAPI::StringSuite1* HostServices::StringSuite() const {
  if (mSuiteService == nullptr || mSuiteService->AcquireSuite == nullptr) return nullptr;
  const void* suite = nullptr;
  // A non-zero result counts as no suite, whatever was written to the pointer.
  if (mSuiteService->AcquireSuite(ImporterAPI::kStringSuite.name, ImporterAPI::kStringSuite.version, &suite) != 0) {
    return nullptr;
  }
  return static_cast<const ImporterAPI::StringSuite1*>(suite);
}

const ImporterAPI::VPixSuite1* HostServices::VPixSuite() { return sVPixSuite.Get(); }

const ImporterAPI::VPixCacheSuite6* HostServices::VPixCacheSuite() { return sCacheSuite.Get(); }

const ImporterAPI::VPixCreator2Suite3* HostServices::VPixCreatorSuite() { return sCreatorSuite.Get(); }

const ImporterAPI::ImageProcessingSuite2* HostServices::ImageProcessingSuite() { return sImageProcessingSuite.Get(); }

const ImporterAPI::TransmitInvocationSuite1* HostServices::TransmitSuite() { return sTransmitSuite.Get(); }

const ImporterAPI::LegacySuite1* HostServices::LegacySuite() { return sLegacySuite.Get(); }

HostMemoryBlock::HostMemoryBlock(const HostServices& host, std::size_t bytes) {
  const ImporterAPI::HostMemoryFuncs* memory = host.Memory();
  // The host's allocate takes a signed 32-bit size, so 2147483648 bytes would not survive the cast
  // below. Both members are still null here, which leaves an empty owner.
  if (memory == nullptr || bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
  mBlock = memory->allocate(static_cast<std::int32_t>(bytes));
  // Set only together with a block, so the destructor needs to test the block alone. The function
  // table must outlive this owner; the HostServices object need not.
  if (mBlock != nullptr) mMemory = memory;
}

HostMemoryBlock::~HostMemoryBlock() {
  if (mBlock != nullptr) mMemory->dispose(mBlock);
}

void* HostMemoryBlock::Release() {
  void* block = mBlock;
  // Clearing the pointer keeps the destructor from disposing of a block that was handed on; a
  // second call returns null.
  mBlock = nullptr;
  return block;
}

}  // namespace ARRIRAW::host
