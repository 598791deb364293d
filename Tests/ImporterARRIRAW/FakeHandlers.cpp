#include "FakeHandlers.h"

#include <stdexcept>

#include "ImporterARRIRAW.h"

using ImporterAPI::Result;

FakeHandlers& Fakes() {
  static FakeHandlers sFakes;
  return sFakes;
}

namespace {

Result Record(const char* name, const void* instance, std::int32_t selector) {
  Fakes().calls.push_back({name, instance});
  switch (Fakes().behaviour) {
    case FakeBehaviour::kThrowStd:
      throw std::runtime_error("boom");
    case FakeBehaviour::kThrowOther:
      throw 42;
    case FakeBehaviour::kReturn:
      break;
  }
  return FakeAnswer(selector);
}

}  // namespace

Result ImporterARRIRAW::OpenFile(std::uint64_t*, ImporterAPI::OpenFileRec*) { return Record("OpenFile", this, 39); }
Result ImporterARRIRAW::GetClipInfo(void*, ImporterAPI::ClipInfoRec*) { return Record("GetClipInfo", this, 37); }
Result ImporterARRIRAW::GetTimecode(void*, ImporterAPI::TimecodeRec*) { return Record("GetTimecode", this, 52); }
Result ImporterARRIRAW::ImportImage(void*, ImporterAPI::ImportImageRec*) { return Record("ImportImage", this, 47); }
Result ImporterARRIRAW::GetFrameSize(ImporterAPI::FrameSizeRec*) { return Record("GetFrameSize", this, 45); }
Result ImporterARRIRAW::CreateAsyncImporter(void*) { return Record("CreateAsyncImporter", this, 46); }
Result ImporterARRIRAW::GetPropertiesText(void*, void*) { return Record("GetPropertiesText", this, 12); }
Result ImporterARRIRAW::GetFileNames(void*) { return Record("GetFileNames", this, 59); }
Result ImporterARRIRAW::GetCopyDestinationPath(void*) { return Record("GetCopyDestinationPath", this, 56); }
Result ImporterARRIRAW::CopyClip(void*) { return Record("CopyClip", this, 51); }

Result CreateAndOpenFile(ImporterAPI::HostParamsRec* hostParams, std::uint64_t*, ImporterAPI::OpenFileRec*,
                         ImporterARRIRAW** instance) {
  *instance = CreateImporter(hostParams);
  return Record("CreateAndOpenFile", *instance, 39);
}
Result ShowSettingsDialog(ImporterAPI::HostParamsRec*, void*, void*) { return Record("ShowSettingsDialog", nullptr, 38); }
Result GetContentState(ImporterAPI::HostParamsRec*, void*) { return Record("GetContentState", nullptr, 57); }
Result GetDefaultSettingsForFile(ImporterAPI::HostParamsRec*, ImporterAPI::SettingsQueryRec*, void*) {
  return Record("GetDefaultSettingsForFile", nullptr, 66);
}
