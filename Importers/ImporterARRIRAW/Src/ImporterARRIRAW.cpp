/*
 * Makes and releases the importer object that stands for an open clip, and answers the host's
 * questions about the plug-in and its format. CreateImporter gives the object up as a raw pointer,
 * so from then on it lives until its holder deletes it. The free functions work without an
 * instance and write their answers straight into the host's records.
 */
#include "ImporterARRIRAW.h"

#include <cstring>

#include <BXTFoundation/String.h>
#include <zilcore/config/Localizer.h>

#include "AlertGuard.h"
#include "TextFields.h"
#include "host/HostServices.h"

namespace ARRIRAW {
namespace {

constexpr std::uint32_t kFileTypeARRI = 0x41525249;  // 'ARRI'
constexpr std::uint32_t kFormatFlags = 0xC008;
constexpr const char* kFormatNameKey = "$$$/Osprane/Importers/ImporterARRIRAW/Name=ARRIRAW Files";

}  // namespace
}  // namespace ARRIRAW

ImporterARRIRAW::ImporterARRIRAW() = default;

// Members go in reverse order of declaration: the decoder state first, the metadata last.
ImporterARRIRAW::~ImporterARRIRAW() = default;

ImporterAPI::Result ImporterARRIRAW::ReleaseFile(std::uint64_t* fileReference) {
  if (fileReference != nullptr) *fileReference = 0;
  // Gives up this object's share only: a decode that holds its own shared pointer keeps the state
  // alive until it ends.
  mClipDecoderState.reset();
  return ImporterAPI::kResultNoError;
}

ARRIRAW::host::HostServices ImporterARRIRAW::Host() const { return ARRIRAW::host::HostServices(mHostParams); }

namespace ARRIRAW {

ImporterARRIRAW* CreateImporter(ImporterAPI::HostParamsRec* hostParams) {
  std::unique_ptr<ImporterARRIRAW> importer;
  // Only standard exceptions are this site's; any other goes on to the request's guard.
  const AlertSite site{&sCreateAlertFlag, nullptr};
  const bool made = RunUnderAlert(site, &CreateAlertText, [&] {
    importer.reset(new ImporterARRIRAW());
    importer->SetHostParams(hostParams);
  });
  // If SetHostParams throws, `importer` still owns the new object and destroys it on the way out,
  // so the caller gets null and nothing leaks.
  return made ? importer.release() : nullptr;
}

ImporterAPI::Result InitializePlugin(const host::HostServices& host, ImporterAPI::ImporterInfoRec* info) {
  host.RegisterSuiteService();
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

ImporterAPI::Result GetFormatDescription(std::int32_t index, ImporterAPI::FormatDescRec& record) {
  // One format is offered, so index 0 is described and index 1 already ends an enumeration that
  // counts upwards.
  if (index != 0) return ImporterAPI::kResultIndexOutOfRange;
  record.fileType = kFileTypeARRI;
  const std::string name = BXT::MakeStdString(zilcore::config::Localizer::Get().LocalizeString(kFormatNameKey));
  CopyTerminated(record.formatName, sizeof(record.formatName), name);
  CopyTerminated(record.shortName, sizeof(record.shortName), name);
  static constexpr char kExtensions[4] = {'a', 'r', 'i', '\0'};
  std::memcpy(record.extensions, kExtensions, sizeof(kExtensions));
  record.flags = kFormatFlags;
  return ImporterAPI::kResultNoError;
}

}  // namespace ARRIRAW
