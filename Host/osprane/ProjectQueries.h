// The project requests of an open clip as the host makes them: the properties report, the content state
// of its files and the list of its frame files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ClipSession.h"

namespace osprane {

// The report text (asked twice: its length, then the text); empty when the importer gives none.
std::string PropertiesReport(const ClipSession& session);
// The content-state identifier of the clip's files; throws ClipError when the importer gives none.
std::string ContentStateText(const ClipSession& session);
// The full paths of the clip's frame files in frame order; throws ClipError when the importer gives none.
std::vector<std::filesystem::path> FrameFiles(const ClipSession& session);

// The importer's answers of the clip copy, in words.
std::string DescribeCopyAnswer(ImporterAPI::Result answer);

}  // namespace osprane
