/*
 * Asks the importer about an open clip through request records and turns the answers into strings,
 * paths and sentences. Where a length is not known beforehand, the importer is asked twice: for
 * the size, then with a buffer of that size. A failed request throws ClipError, except in
 * PropertiesReport, which returns an empty string. The numbering functions work on file names
 * alone: the list from FrameFiles can go to NumberingGaps, whose gaps feed MissingFrameNumbers and
 * DescribeNumbering.
 */
#include "ProjectQueries.h"

#include <cctype>
#include <cstring>
#include <optional>

#include <BXTFoundation/String.h>
#include <HostKit/Paths.h>
#include <HostKit/HostStringSuite.h>
#include <ImporterAPI/Results.h>

namespace osprane {
namespace {

std::u16string WidePath(const std::filesystem::path& path) { return BXT::MakeString(HostKit::PathText(path)); }

}  // namespace

std::string PropertiesReport(const ClipSession& session) {
  ImporterAPI::PropertiesRec record{};
  record.instance = session.Instance();
  record.size = 0;
  if (session.Plugin().GetProperties(record) != ImporterAPI::kResultNoError || record.size <= 0) return {};
  std::string text(static_cast<std::size_t>(record.size), '\0');
  record.buffer = text.data();
  if (session.Plugin().GetProperties(record) != ImporterAPI::kResultNoError) return {};
  return text;
}

std::string ContentStateText(const ClipSession& session) {
  // Kept in a local because the record holds only a pointer to its characters, which must last
  // through the request.
  const std::u16string path = WidePath(session.Path());
  ImporterAPI::ContentStateRec record{};
  record.path = path.c_str();
  const ImporterAPI::Result result = session.Plugin().GetContentState(record);
  if (result != ImporterAPI::kResultNoError) {
    throw ClipError("the importer gave no content state (answer " + std::to_string(result) + ")");
  }
  // One byte longer than the field and zeroed, so the text is terminated even when the importer
  // fills the whole field.
  char text[sizeof(record.stateText) + 1] = {};
  std::memcpy(text, record.stateText, sizeof(record.stateText));
  return text;
}

std::vector<std::filesystem::path> FrameFiles(const ClipSession& session) {
  ImporterAPI::FileNamesRec record{};
  record.instance = session.Instance();
  record.count = 0;
  ImporterAPI::Result result = session.Plugin().GetFileNames(record);
  const std::int32_t count = record.count;
  if (result != ImporterAPI::kResultNoError || count < 0) {
    throw ClipError("the importer gave no list of files (answer " + std::to_string(result) + ")");
  }
  std::vector<ImporterAPI::HostStringEntry> entries(static_cast<std::size_t>(count), ImporterAPI::HostStringEntry{});
  std::vector<std::filesystem::path> files;
  if (count == 0) return files;
  record.entries = entries.data();
  result = session.Plugin().GetFileNames(record);
  // Runs over the entries even after a failed answer, so that each is disposed of before the throw
  // below. The text is taken first, as disposal ends the entry's use.
  for (auto& entry : entries) {
    const std::u16string text = HostKit::StringEntryText(entry);
    HostKit::DisposeStringEntry(entry);
    if (result == ImporterAPI::kResultNoError) files.push_back(HostKit::Utf8Path(BXT::MakeStdString(text)));
  }
  if (result != ImporterAPI::kResultNoError) {
    throw ClipError("the importer could not list the clip's files (answer " + std::to_string(result) + ")");
  }
  return files;
}

namespace {

// The number that ends a frame file's name (before the extension); nothing when the name ends in no digit.
std::optional<std::uint64_t> FrameNumber(const std::filesystem::path& file) {
  const std::string stem = HostKit::PathText(file.stem());
  // Walks back over the trailing digits only: "A001_0042" stops at the underscore and gives 42.
  std::size_t first = stem.size();
  while (first > 0 && std::isdigit(static_cast<unsigned char>(stem[first - 1])) != 0) --first;
  const std::size_t digits = stem.size() - first;
  // Any 18 digits fit in 64 bits, so stoull cannot overflow. Leading zeros count towards the
  // limit.
  if (digits == 0 || digits > 18) return std::nullopt;
  return std::stoull(stem.substr(first));
}

}  // namespace

// Compares neighbours only: files numbered 7 and 10 give a gap of 10 - 7 - 1 = 2 after the first.
// Equal or falling numbers give none, which also keeps the unsigned subtraction from wrapping, and
// a file without a number gives no gap on either side.
std::vector<NumberingGap> NumberingGaps(const std::vector<std::filesystem::path>& files) {
  std::vector<NumberingGap> gaps;
  for (std::size_t i = 1; i < files.size(); ++i) {
    const auto previous = FrameNumber(files[i - 1]);
    const auto next = FrameNumber(files[i]);
    if (previous && next && *next > *previous + 1) gaps.push_back({files[i - 1], *next - *previous - 1});
  }
  return gaps;
}

std::vector<std::uint64_t> MissingFrameNumbers(const std::vector<NumberingGap>& gaps) {
  std::vector<std::uint64_t> numbers;
  for (const auto& gap : gaps) {
    // Gaps from NumberingGaps have a numbered `before`, so the 0 is not used for them. With 7
    // before and 2 missing, the loop adds 8 and 9.
    const std::uint64_t before = FrameNumber(gap.before).value_or(0);
    for (std::uint64_t n = 1; n <= gap.missing; ++n) numbers.push_back(before + n);
  }
  return numbers;
}

std::string DescribeNumbering(const std::vector<NumberingGap>& gaps) {
  if (gaps.empty()) return "continuous";
  std::uint64_t missing = 0;
  std::string places;
  // Gaps of 2 after a_0007.ari and 1 after a_0012.ari read "gaps: 3 frame numbers have no frame
  // file (2 after a_0007.ari, 1 after a_0012.ari)".
  for (const auto& gap : gaps) {
    missing += gap.missing;
    places += (places.empty() ? "" : ", ") + std::to_string(gap.missing) + " after " +
              HostKit::PathText(gap.before.filename());
  }
  return "gaps: " + std::to_string(missing) + (missing == 1 ? " frame number has" : " frame numbers have") +
         " no frame file (" + places + ")";
}

std::string DescribeCopyAnswer(ImporterAPI::Result answer) {
  switch (answer) {
    case ImporterAPI::kResultNoError: return "copied";
    case ImporterAPI::kResultCopyError21: return "a frame file of the clip could not be read (answer 21)";
    case ImporterAPI::kResultCopyError22:
      return "the destination could not be written: no permission, no such folder, disk full or a write "
             "failure (answer 22)";
    case ImporterAPI::kResultCopyCancelled: return "the copy was cancelled (answer 23)";
    case ImporterAPI::kResultFailed: return "the importer refused the request: a path is missing (answer 5)";
    case ImporterAPI::kResultUnsupported: return "the importer cannot copy clips (answer 3)";
    // An answer not listed above keeps its number in the text.
    default: return "the importer answered " + std::to_string(answer);
  }
}

}  // namespace osprane
