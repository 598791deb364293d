/*
 * Prints one tab-separated line for each format that the importer plug-ins of a folder report. The
 * folder is the default one unless the command line names another; each plug-in loaded from it is
 * asked for its formats by rising index, and small helpers turn the record's fixed-size fields
 * into text. A missing folder, or one without importers, gives a line on stderr and status 1.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <BXTFoundation/ExceptionAlert.h>
#include <HostKit/Paths.h>
#include <HostKit/Plugin.h>

#include "CommandLine.h"
#include "Commands.h"

namespace osprane {
namespace {

// The highest byte comes first: 0x41424344 gives "ABCD".
std::string FourCharacters(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<char>((code >> shift) & 0xFF));
  return text;
}

// The extension list is zero-separated and ends with an empty entry.
std::string Extensions(const char* list, std::size_t size) {
  // The bytes of "mov", 0, "avi", 0, 0 give "mov,avi"; a list that fills its field without the
  // empty entry ends at `size`.
  std::string text;
  std::size_t i = 0;
  while (i < size && list[i] != '\0') {
    std::string one;
    while (i < size && list[i] != '\0') one.push_back(list[i++]);
    ++i;
    if (!text.empty()) text += ",";
    text += one;
  }
  return text;
}

// The length is bounded by the field, so a name that fills it with no terminating zero is not read
// past its end.
std::string Field(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

Command FormatsCommand(std::filesystem::path& folder) {
  return {"formats",
          "Lists the formats of the importer plug-ins: file type, name, short name, extensions, flags.",
          {},
          {PluginsOption(folder)}};
}

}  // namespace

int Formats(const Arguments& arguments) {
  std::filesystem::path folder = HostKit::DefaultPluginFolder();
  ParseCommandLine(FormatsCommand(folder), arguments);
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "osprane: plug-in folder not found: %s\n", HostKit::PathText(folder).c_str());
    return 1;
  }
  const auto plugins = HostKit::LoadImporters(folder);
  if (plugins.empty()) {
    std::fprintf(stderr, "osprane: no importer plug-in in %s\n", HostKit::PathText(folder).c_str());
    return 1;
  }
  for (const auto& plugin : plugins) {
    for (std::int32_t index = 0;; ++index) {
      ImporterAPI::FormatDescRec record{};
      // No count is asked for: the first result other than success ends this plug-in's list.
      if (plugin->GetFormat(index, record) != ImporterAPI::kResultNoError) break;
      std::printf("%s\t%s\t%s\t%s\t0x%X\n", FourCharacters(record.fileType).c_str(),
                  Field(record.formatName, sizeof(record.formatName)).c_str(),
                  Field(record.shortName, sizeof(record.shortName)).c_str(),
                  Extensions(record.extensions, sizeof(record.extensions)).c_str(), record.flags);
    }
  }
  return 0;
}

}  // namespace osprane
