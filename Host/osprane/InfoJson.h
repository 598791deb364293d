// `info --json`: what `info` prints, as one JSON document for scripts and tracking sheets. The field names
// are listed in the README and stay stable.
#pragma once

#include <string>

#include "ClipSession.h"

namespace osprane {

// The document, indented; the frame files are listed when `listFiles` is set.
std::string InfoJson(const ClipSession& session, bool listFiles);

}  // namespace osprane
