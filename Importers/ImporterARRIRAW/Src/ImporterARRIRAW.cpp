#include "ImporterARRIRAW.h"

#include <cstring>
#include <exception>
#include <typeinfo>

#include <BXTFoundation/ExceptionAlert.h>
#include <BXTFoundation/String.h>
#include <zilcore/config/Localizer.h>

#include "TextFields.h"
#include "host/SuiteCache.h"

bool sCreateAlertFlag = false;

namespace {

constexpr std::uint32_t kFileTypeARRI = 0x41525249;  // 'ARRI'
constexpr std::uint32_t kFormatFlags = 0xC008;
constexpr const char* kFormatNameKey = "$$$/Osprane/Importers/ImporterARRIRAW/Name=ARRIRAW Files";

}  // namespace

ImporterARRIRAW::ImporterARRIRAW() = default;

// Members go in reverse order of declaration: the decoder state first, the metadata last.
ImporterARRIRAW::~ImporterARRIRAW() = default;

ImporterAPI::Result ImporterARRIRAW::ReleaseFile(std::uint64_t* fileReference) {
  if (fileReference != nullptr) *fileReference = 0;
  mClipDecoderState.reset();
  return ImporterAPI::kResultNoError;
}

ImporterARRIRAW* CreateImporter(ImporterAPI::HostParamsRec* hostParams) {
  std::unique_ptr<ImporterARRIRAW> importer;
  try {
    importer.reset(new ImporterARRIRAW());
    importer->SetHostParams(hostParams);
  } catch (const std::exception& exception) {
    if (!sCreateAlertFlag) {
      std::string text = "<plugin.VnImportModule> An exception occured creating ImportModule ";
      text += typeid(ImporterARRIRAW).name();
      text += " what() returned ";
      text += exception.what();
      text += "\n";
      if (BXT::ThrowAfterUnhandledExceptionAlert(sCreateAlertFlag, text)) throw;
    }
    return nullptr;
  }
  return importer.release();
}

ImporterAPI::Result InitializePlugin(ImporterAPI::ImporterInfoRec* info, ImporterAPI::HostParamsRec* hostParams) {
  const ImporterAPI::HostUtilityFuncs* utility =
      hostParams && hostParams->functions ? hostParams->functions->utilityFuncs : nullptr;
  if (utility != nullptr && utility->getSuiteService != nullptr) {
    ARRIRAW::host::RegisterSuiteService(utility->getSuiteService());
  }
  if (info != nullptr) {
    info->word36 = 1;
    info->word52 = 1;
    info->word56 = 1;
    info->word84 = 1;
    info->word88 = 1;
    info->word92 = 1;
    info->word100 = 1;
  }
  return ImporterAPI::kResultInitialized;
}

ImporterAPI::Result GetFormatDescription(std::int32_t index, ImporterAPI::FormatDescRec* record) {
  if (index != 0) return ImporterAPI::kResultIndexOutOfRange;
  if (record == nullptr) return ImporterAPI::kResultFailed;
  record->fileType = kFileTypeARRI;
  const std::string name = BXT::MakeStdString(zilcore::config::Localizer::Get().LocalizeString(kFormatNameKey));
  ARRIRAW::CopyTerminated(record->formatName, sizeof(record->formatName), name);
  ARRIRAW::CopyTerminated(record->shortName, sizeof(record->shortName), name);
  static constexpr char kExtensions[4] = {'a', 'r', 'i', '\0'};
  std::memcpy(record->extensions, kExtensions, sizeof(kExtensions));
  record->flags = kFormatFlags;
  return ImporterAPI::kResultNoError;
}
