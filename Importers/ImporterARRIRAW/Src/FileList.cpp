// The clip's frame files for the host, one host string each.
#include <algorithm>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/StringSuite.h>

#include "ImporterARRIRAW.h"

namespace {

// The string suite, asked of the host's suite service anew for each request and not cached: null when the
// host offers none.
const ImporterAPI::StringSuite1* AcquireStringSuite(const ImporterAPI::HostParamsRec* hostParams) {
  const ImporterAPI::HostUtilityFuncs* utility =
      hostParams && hostParams->functions ? hostParams->functions->utilityFuncs : nullptr;
  const ImporterAPI::SuiteServiceTable* service =
      utility && utility->getSuiteService ? utility->getSuiteService() : nullptr;
  if (service == nullptr || service->AcquireSuite == nullptr) return nullptr;
  const void* suite = nullptr;
  if (service->AcquireSuite(ImporterAPI::kStringSuite.name, ImporterAPI::kStringSuite.version, &suite) != 0) {
    return nullptr;
  }
  return static_cast<const ImporterAPI::StringSuite1*>(suite);
}

}  // namespace

ImporterAPI::Result ImporterARRIRAW::GetFileNames(void* param1) {
  auto* record = static_cast<ImporterAPI::FileNamesRec*>(param1);
  const ImporterAPI::StringSuite1* strings = AcquireStringSuite(mHostParams);
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  const std::int32_t room = record->count;
  if (room == 0) {
    record->count = frames;
    return ImporterAPI::kResultNoError;
  }
  if (strings == nullptr || strings->AllocateFromUTF16 == nullptr) return ImporterAPI::kResultFailed;
  // The host's array has `room` entries: never more are written, whatever the clip holds by now.
  const std::int32_t filled = std::min(frames, std::max(room, 0));
  ImporterAPI::HostStringEntry* entries = record->entries;
  ImporterAPI::Result result = ImporterAPI::kResultNoError;
  for (std::int32_t i = 0; i < filled && result == ImporterAPI::kResultNoError; ++i) {
    BXT::String path;
    mStillSequence->GenerateNthFileName(i, path);
    result = strings->AllocateFromUTF16(path.c_str(), entries + i);
  }
  return result;
}
