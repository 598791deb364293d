// Requests whose handlers are not part of this build yet: each answers that it is not supported.
#include "ImporterARRIRAW.h"

using ImporterAPI::kResultUnsupported;
using ImporterAPI::Result;

Result ImporterARRIRAW::OpenFile(std::uint64_t*, ImporterAPI::OpenFileRec*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetClipInfo(void*, ImporterAPI::ClipInfoRec*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetTimecode(void*, ImporterAPI::TimecodeRec*) { return kResultUnsupported; }
Result ImporterARRIRAW::ImportImage(void*, ImporterAPI::ImportImageRec*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetFrameSize(ImporterAPI::FrameSizeRec*) { return kResultUnsupported; }
Result ImporterARRIRAW::CreateAsyncImporter(void*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetPropertiesText(void*, void*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetFileNames(void*) { return kResultUnsupported; }
Result ImporterARRIRAW::GetCopyDestinationPath(void*) { return kResultUnsupported; }
Result ImporterARRIRAW::CopyClip(void*) { return kResultUnsupported; }

Result CreateAndOpenFile(ImporterAPI::HostParamsRec*, std::uint64_t*, ImporterAPI::OpenFileRec*,
                         ImporterARRIRAW** instance) {
  if (instance != nullptr) *instance = nullptr;
  return kResultUnsupported;
}
Result ShowSettingsDialog(ImporterAPI::HostParamsRec*, void*, void*) { return kResultUnsupported; }
Result GetContentState(ImporterAPI::HostParamsRec*, void*) { return kResultUnsupported; }
Result GetDefaultSettingsForFile(ImporterAPI::HostParamsRec*, ImporterAPI::SettingsQueryRec*, void*) {
  return kResultUnsupported;
}
