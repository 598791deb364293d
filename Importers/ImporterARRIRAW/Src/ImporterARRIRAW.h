// The importer instance: one object behind every clip the host has opened through the plug-in. The host
// keeps its address as an opaque handle and hands it back with every request about that clip.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ArriRawSDK/ArriRaw.h>
#include <ImporterAPI/HostRecords.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/VnImportModule.h>

namespace CW {
class StillSequence;
}

namespace ARRIRAW {
class ARRIRAWDecoderState;
}

class ImporterARRIRAW : public VnImportModule<ImporterARRIRAW> {
 public:
  ImporterARRIRAW();
  ~ImporterARRIRAW() override;

  // Selector 8, and selector 9 before the instance is destroyed.
  ImporterAPI::Result ReleaseFile(std::uint64_t* fileReference);

  // Clip access.
  ImporterAPI::Result OpenFile(std::uint64_t* fileReference, ImporterAPI::OpenFileRec* record);
  ImporterAPI::Result GetClipInfo(void* param1, ImporterAPI::ClipInfoRec* record);
  ImporterAPI::Result GetTimecode(void* param1, ImporterAPI::TimecodeRec* record);
  ImporterAPI::Result ImportImage(void* param1, ImporterAPI::ImportImageRec* record);
  ImporterAPI::Result GetFrameSize(ImporterAPI::FrameSizeRec* record);

  // Asynchronous import.
  ImporterAPI::Result CreateAsyncImporter(void* record);

  // Project support.
  ImporterAPI::Result GetPropertiesText(void* param1, void* record);
  ImporterAPI::Result GetFileNames(void* record);
  ImporterAPI::Result GetCopyDestinationPath(void* record);
  ImporterAPI::Result CopyClip(void* record);

 private:
  std::int32_t mCacheId = 0;
  ArriRaw::RawImageMetadata mFrameMetadata;
  std::shared_ptr<CW::StillSequence> mStillSequence;
  std::string mPropertiesText;
  std::shared_ptr<ARRIRAW::ARRIRAWDecoderState> mClipDecoderState;
};

// A new instance with the host's parameter record set, or null when it could not be made.
ImporterARRIRAW* CreateImporter(ImporterAPI::HostParamsRec* hostParams);

// Selector 0: registers the host's suite service and fills the importer information record.
ImporterAPI::Result InitializePlugin(ImporterAPI::ImporterInfoRec* info, ImporterAPI::HostParamsRec* hostParams);

// Selector 14: describes the one format the plug-in imports.
ImporterAPI::Result GetFormatDescription(std::int32_t index, ImporterAPI::FormatDescRec* record);

// Requests that need no open instance.
ImporterAPI::Result CreateAndOpenFile(ImporterAPI::HostParamsRec* hostParams, std::uint64_t* fileReference,
                                      ImporterAPI::OpenFileRec* record, ImporterARRIRAW** instance);
ImporterAPI::Result ShowSettingsDialog(ImporterAPI::HostParamsRec* hostParams, void* param1, void* param2);
ImporterAPI::Result GetContentState(ImporterAPI::HostParamsRec* hostParams, void* record);
ImporterAPI::Result GetDefaultSettingsForFile(ImporterAPI::HostParamsRec* hostParams,
                                              ImporterAPI::SettingsQueryRec* query, void* output);

// Alert flag of instance creation; the host's alert may set it to silence that site.
extern bool sCreateAlertFlag;
