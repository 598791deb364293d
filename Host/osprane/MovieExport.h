// `export --format prores|dnxhr`: a clip as one QuickTime movie, for dailies and proxies.
#pragma once

#include "Commands.h"

namespace osprane {

// Whether the export arguments ask for a movie rather than pictures.
bool IsMovieExport(const Arguments& arguments);
int ExportMovie(const Arguments& arguments);

}  // namespace osprane
