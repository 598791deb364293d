// The clip's frame files for the host, one host string each.
#include <algorithm>

#include <Clipworks/StillSequence.h>
#include <ImporterAPI/StringSuite.h>

#include "ImporterARRIRAW.h"
#include "host/HostServices.h"

ImporterAPI::Result ImporterARRIRAW::GetFileNames(ImporterAPI::FileNamesRec& record) {
  const ImporterAPI::StringSuite1* strings = Host().StringSuite();
  const std::int32_t frames = mStillSequence ? mStillSequence->GetNumberOfFrames() : 0;
  const std::int32_t room = record.count;
  if (room == 0) {
    record.count = frames;
    return ImporterAPI::kResultNoError;
  }
  if (strings == nullptr || strings->AllocateFromUTF16 == nullptr) return ImporterAPI::kResultFailed;
  // The host's array has `room` entries: never more are written, whatever the clip holds by now.
  const std::int32_t filled = std::min(frames, std::max(room, 0));
  ImporterAPI::HostStringEntry* entries = record.entries;
  ImporterAPI::Result result = ImporterAPI::kResultNoError;
  for (std::int32_t i = 0; i < filled && result == ImporterAPI::kResultNoError; ++i) {
    BXT::String path;
    mStillSequence->GenerateNthFileName(i, path);
    result = strings->AllocateFromUTF16(path.c_str(), entries + i);
  }
  return result;
}
