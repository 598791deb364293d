// Requests whose handlers are not part of this build yet: each answers that it is not supported.
#include "ImporterARRIRAW.h"

namespace ARRIRAW {

ImporterAPI::Result ShowSettingsDialog(const host::HostServices&, ImporterAPI::SettingsDialogClipRec&,
                                       ImporterAPI::SettingsDialogBufferRec&) {
  return ImporterAPI::kResultUnsupported;
}

}  // namespace ARRIRAW
