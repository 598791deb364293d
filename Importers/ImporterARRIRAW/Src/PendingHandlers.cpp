// Requests whose handlers are not part of this build yet: each answers that it is not supported.
#include "ImporterARRIRAW.h"

using ImporterAPI::kResultUnsupported;
using ImporterAPI::Result;

Result ImporterARRIRAW::CreateAsyncImporter(void*) { return kResultUnsupported; }

Result ShowSettingsDialog(ImporterAPI::HostParamsRec*, void*, void*) { return kResultUnsupported; }
