// The frame buffer record under the video-frame library's own names; the host interface defines it.
#pragma once

#include <ImporterAPI/VPixRecord.h>

namespace FK {

using VPixRecord = ImporterAPI::VPixBufferRec;
using VPixHandle = ImporterAPI::VPixHandle;

}  // namespace FK
