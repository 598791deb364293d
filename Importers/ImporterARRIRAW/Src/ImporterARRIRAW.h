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
namespace host {
class HostServices;
}
}  // namespace ARRIRAW

class ImporterARRIRAW : public VnImportModule<ImporterARRIRAW> {
 public:
  ImporterARRIRAW();
  ~ImporterARRIRAW() override;

  // Selector 8, and selector 9 before the instance is destroyed. The host's file reference word may be absent.
  [[nodiscard]] ImporterAPI::Result ReleaseFile(std::uint64_t* fileReference);

  // Clip access.
  [[nodiscard]] ImporterAPI::Result OpenFile(std::uint64_t* fileReference, ImporterAPI::OpenFileRec& record);
  [[nodiscard]] ImporterAPI::Result GetClipInfo(ImporterAPI::ClipInfoRec& record);
  [[nodiscard]] ImporterAPI::Result GetTimecode(ImporterAPI::TimecodeRec& record);
  [[nodiscard]] ImporterAPI::Result ImportImage(ImporterAPI::ImportImageRec& record);
  [[nodiscard]] ImporterAPI::Result GetFrameSize(ImporterAPI::FrameSizeRec& record);

  // Asynchronous import.
  [[nodiscard]] ImporterAPI::Result CreateAsyncImporter(ImporterAPI::AsyncImporterRec& record);

  // Project support.
  [[nodiscard]] ImporterAPI::Result GetPropertiesText(ImporterAPI::PropertiesRec& record);
  [[nodiscard]] ImporterAPI::Result GetFileNames(ImporterAPI::FileNamesRec& record);
  [[nodiscard]] ImporterAPI::Result GetCopyDestinationPath(ImporterAPI::CopyPathRec& record);
  [[nodiscard]] ImporterAPI::Result CopyClip(ImporterAPI::CopyClipRec& record);

 private:
  ARRIRAW::host::HostServices Host() const;

  std::int32_t mCacheId = 0;
  ArriRaw::RawImageMetadata mFrameMetadata;
  std::shared_ptr<CW::StillSequence> mStillSequence;
  std::string mPropertiesText;
  std::shared_ptr<ARRIRAW::ARRIRAWDecoderState> mClipDecoderState;
};

namespace ARRIRAW {

// The host keeps an instance as a 64-bit word in its records; these two turn one into the other.
inline ImporterARRIRAW* InstanceFromWord(std::uint64_t word) {
  return reinterpret_cast<ImporterARRIRAW*>(static_cast<std::uintptr_t>(word));
}
inline std::uint64_t WordFromInstance(const ImporterARRIRAW* instance) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(instance));
}

// A new instance with the host's parameter record set, or null when it could not be made.
[[nodiscard]] ImporterARRIRAW* CreateImporter(ImporterAPI::HostParamsRec* hostParams);

// Selector 0: registers the host's suite service and fills the importer information record, when there is one.
[[nodiscard]] ImporterAPI::Result InitializePlugin(const host::HostServices& host, ImporterAPI::ImporterInfoRec* info);

// Selector 14: describes the one format the plug-in imports.
[[nodiscard]] ImporterAPI::Result GetFormatDescription(std::int32_t index, ImporterAPI::FormatDescRec& record);

// Requests that need no open instance.
[[nodiscard]] ImporterAPI::Result ShowSettingsDialog(const host::HostServices& host,
                                                     ImporterAPI::SettingsDialogClipRec& clip,
                                                     ImporterAPI::SettingsDialogBufferRec& buffer);
[[nodiscard]] ImporterAPI::Result GetContentState(ImporterAPI::ContentStateRec& record);
[[nodiscard]] ImporterAPI::Result GetDefaultSettingsForFile(ImporterAPI::SettingsQueryRec& query,
                                                            ImporterAPI::DefaultSettingsOutRec& output);

}  // namespace ARRIRAW
