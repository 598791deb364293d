#include "ProjectQueries.h"

#include <cstring>

#include <BXTFoundation/String.h>
#include <HostKit/StringSuite.h>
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
  const std::u16string path = WidePath(session.Path());
  ImporterAPI::ContentStateRec record{};
  record.path = path.c_str();
  const ImporterAPI::Result result = session.Plugin().GetContentState(record);
  if (result != ImporterAPI::kResultNoError) {
    throw ClipError("the importer gave no content state (answer " + std::to_string(result) + ")");
  }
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
    default: return "the importer answered " + std::to_string(answer);
  }
}

}  // namespace osprane
