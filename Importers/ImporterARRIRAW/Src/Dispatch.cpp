#include "Dispatch.h"

#include <exception>
#include <sstream>
#include <string>

#include <BXTFoundation/ExceptionAlert.h>
#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/VPixSuites.h>

#include "ImporterARRIRAW.h"

bool sStdExceptionAlertFlag = false;
bool sUnknownExceptionAlertFlag = false;

namespace {

using namespace ImporterAPI;

// The instance handle of the records that keep it in their first 64-bit word.
ImporterARRIRAW* FirstWordInstance(const void* record) { return ReadPointerAt<ImporterARRIRAW>(record, 0); }

std::uint64_t WordAt(const void* record, std::size_t offset) {
  return record == nullptr ? 0 : ReadAt<std::uint64_t>(record, offset);
}

std::uint64_t HandleValue(const void* instance) { return reinterpret_cast<std::uintptr_t>(instance); }

std::int32_t LowIndex(const void* param1) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(param1)));
}

Result Route(const BXT::ObjectPtr& module, std::int32_t selector, void* hostParams, void* param1, void* param2,
             std::uint64_t& noted) {
  auto* host = static_cast<HostParamsRec*>(hostParams);
  switch (selector) {
    case kSelectorInitialize:
      return InitializePlugin(static_cast<ImporterInfoRec*>(param1), host);

    case 1:
      return kResultNoError;

    case 5:
      noted = WordAt(param2, kNotedHandleOffsetSelector5);
      return kResultUnsupported;

    case kSelectorReleaseFile: {
      auto* instance = static_cast<ImporterARRIRAW*>(param2);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->ReleaseFile(static_cast<std::uint64_t*>(param1));
    }

    case kSelectorCloseFile: {
      auto* instance = static_cast<ImporterARRIRAW*>(param2);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultUnsupported;
      const Result result = instance->ReleaseFile(static_cast<std::uint64_t*>(param1));
      delete instance;
      return result;
    }

    case kSelectorGetProperties: {
      ImporterARRIRAW* instance = FirstWordInstance(param2);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->GetPropertiesText(param1, param2);
    }

    case 13: case 23: case 24: case 44: case 49: case 53:
      noted = WordAt(param2, 0);
      return kResultUnsupported;

    case kSelectorGetFormat:
      (void)module;  // the format description does not need the module object
      return GetFormatDescription(LowIndex(param1), static_cast<FormatDescRec*>(param2));

    case 25: case 29: case 30:
      noted = WordAt(param2, kNotedHandleOffsetSelectors25_29_30);
      return kResultUnsupported;

    case kSelectorGetPixelFormat: {
      noted = WordAt(param2, 0);
      if (noted == 0) return kResultFailed;
      if (LowIndex(param1) != 0) return kResultIndexOutOfRange;
      static_cast<PixelFormatRec*>(param2)->pixelFormat = kDecoderPixelFormat;
      return kResultNoError;
    }

    case 28:
      return kResultQuery28;

    case 36:
      return kResultQuery36;

    case kSelectorGetClipInfo: {
      auto* record = static_cast<ClipInfoRec*>(param2);
      if (record == nullptr) return kResultFailed;
      if (auto* instance = ReadPointerAt<ImporterARRIRAW>(record, offsetof(ClipInfoRec, instance))) {
        return instance->GetClipInfo(param1, record);
      }
      ImporterARRIRAW* created = CreateImporter(host);
      const Result result = created ? created->GetClipInfo(param1, record) : kResultCreateFailed;
      WritePointerAt(record, offsetof(ClipInfoRec, instance), created);
      return result;
    }

    case kSelectorSettingsDialog:
      return ShowSettingsDialog(host, param1, param2);

    case kSelectorOpenFile: {
      auto* record = static_cast<OpenFileRec*>(param2);
      if (record == nullptr) return kResultFailed;
      auto* fileReference = static_cast<std::uint64_t*>(param1);
      if (auto* instance = ReadPointerAt<ImporterARRIRAW>(record, offsetof(OpenFileRec, instance))) {
        return instance->OpenFile(fileReference, record);
      }
      ImporterARRIRAW* created = nullptr;
      const Result result = CreateAndOpenFile(host, fileReference, record, &created);
      WritePointerAt(record, offsetof(OpenFileRec, instance), created);
      return result;
    }

    case 40: case 43: case 48:
      noted = WordAt(param1, 0);
      return kResultUnsupported;

    case kSelectorGetFrameSize: {
      ImporterARRIRAW* instance = FirstWordInstance(param1);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->GetFrameSize(static_cast<FrameSizeRec*>(param1));
    }

    case kSelectorCreateAsyncImporter: {
      ImporterARRIRAW* instance = FirstWordInstance(param1);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->CreateAsyncImporter(param1);
    }

    case kSelectorImportImage: {
      ImporterARRIRAW* instance = FirstWordInstance(param2);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->ImportImage(param1, static_cast<ImportImageRec*>(param2));
    }

    case kSelectorCopyClip: {
      ImporterARRIRAW* instance = FirstWordInstance(param1);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->CopyClip(param1);
    }

    case kSelectorGetTimecode: {
      ImporterARRIRAW* instance = FirstWordInstance(param2);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->GetTimecode(param1, static_cast<TimecodeRec*>(param2));
    }

    case 55:
      noted = HandleValue(param2);
      return kResultUnsupported;

    case kSelectorGetCopyDestinationPath: {
      ImporterARRIRAW* instance = FirstWordInstance(param1);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->GetCopyDestinationPath(param1);
    }

    case kSelectorGetContentState:
      return GetContentState(host, param1);

    case 58: case 61: case 62: case 63: case 64:
      noted = WordAt(param2, 0);
      return noted == 0 ? kResultFailed : kResultUnsupported;

    case kSelectorGetFileNames: {
      ImporterARRIRAW* instance = FirstWordInstance(param1);
      noted = HandleValue(instance);
      if (instance == nullptr) return kResultFailed;
      return instance->GetFileNames(param1);
    }

    case 60:
      noted = WordAt(param1, 0);
      return noted == 0 ? kResultFailed : kResultUnsupported;

    case kSelectorGetDefaultSettings:
      return GetDefaultSettingsForFile(host, static_cast<SettingsQueryRec*>(param1), param2);

    default:
      return kResultUnsupported;
  }
}

}  // namespace

Result DispatchSelector(const BXT::ObjectPtr& module, std::int32_t selector, void* hostParams, void* param1,
                        void* param2) {
  Result result = kResultUnsupported;
  std::uint64_t noted = 0;
  if (static_cast<std::uint32_t>(selector) > static_cast<std::uint32_t>(kHighestSelector)) return result;
  try {
    result = Route(module, selector, hostParams, param1, param2, noted);
  } catch (const std::exception& exception) {
    if (!sStdExceptionAlertFlag) {
      std::ostringstream text;
      text << "plugin.VnImportModule " << " importmod" << ":" << "0x" << std::hex
           << static_cast<std::uint32_t>(noted) << std::dec << " Threw an EXCEPTION during " << " selector" << ":"
           << selector << ". what() returned " << exception.what() << std::endl;
      if (BXT::ThrowAfterUnhandledExceptionAlert(sStdExceptionAlertFlag, text.str())) throw;
    }
  } catch (...) {
    if (!sUnknownExceptionAlertFlag) {
      std::ostringstream text;
      text << "plugin.VnImportModule " << " importmod" << ":" << "0x" << std::hex
           << static_cast<std::uint32_t>(noted) << std::dec << " Threw an unknown EXCEPTION during " << " selector"
           << ":" << selector << std::endl;
      if (BXT::ThrowAfterUnhandledExceptionAlert(sUnknownExceptionAlertFlag, text.str())) throw;
    }
  }
  return result;
}
