// The project requests of an open clip as the host makes them: the properties report, the content state
// of its files and the list of its frame files.
#pragma once

#include <cstdint>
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

// Where a clip's numbering skips: after `before` (a frame file of the list), `missing` numbers have no file.
// A missing frame file, or a folder or other non-file named like one, leaves such a gap; the frames after it
// then take earlier places in the clip.
struct NumberingGap {
  std::filesystem::path before;
  std::uint64_t missing;
};
// The gaps between the frame numbers (the digits that end each file's name) of `files`, in frame order.
std::vector<NumberingGap> NumberingGaps(const std::vector<std::filesystem::path>& files);
// The frame numbers the gaps leave out, in order.
std::vector<std::uint64_t> MissingFrameNumbers(const std::vector<NumberingGap>& gaps);
// "continuous", or the gaps in words.
std::string DescribeNumbering(const std::vector<NumberingGap>& gaps);

// The importer's answers of the clip copy, in words.
std::string DescribeCopyAnswer(ImporterAPI::Result answer);

}  // namespace osprane
