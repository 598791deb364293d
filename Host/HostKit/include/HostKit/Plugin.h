// An importer plug-in as the host sees it: a library recognised by its IMPT resource, loaded, and driven
// through its one export with the host's records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <ImporterAPI/AsyncImporterRecords.h>
#include <ImporterAPI/HostRecords.h>
#include <ImporterAPI/Results.h>
#include <ImporterAPI/SelectorRecords.h>

namespace HostKit {

class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host's parameter record with its function tables, the same for every plug-in of the process.
ImporterAPI::HostParamsRec* HostParameters();

// The bytes an importer's IMPT resource 1000 holds: a 16-bit zero, then the file-type code 'ARRI' stored
// least significant byte first.
std::vector<std::uint8_t> ReadResource(const std::filesystem::path& library, const char* type, int id);
bool IsImporterLibrary(const std::filesystem::path& library, std::string* why = nullptr);

// The plug-in libraries of a folder (by the platform's library extension), in name order.
std::vector<std::filesystem::path> FindPluginLibraries(const std::filesystem::path& folder);

class Plugin {
 public:
  // Loads an importer library. Throws PluginError when the file is no importer or cannot be loaded.
  static std::unique_ptr<Plugin> Load(const std::filesystem::path& library);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  // The loaded library's module handle.
  void* Module() const { return mModule; }

  // One request, exactly as the host makes it.
  ImporterAPI::Result Call(std::int32_t selector, void* param1, void* param2) const;
  ImporterAPI::Result Call(std::int32_t selector, void* hostParams, void* param1, void* param2) const;

  // Typed requests.
  ImporterAPI::Result Initialize(ImporterAPI::ImporterInfoRec& info) const;
  ImporterAPI::Result GetFormat(std::int32_t index, ImporterAPI::FormatDescRec& record) const;
  ImporterAPI::Result GetPixelFormat(std::int32_t index, ImporterAPI::PixelFormatRec& record) const;
  ImporterAPI::Result OpenFile(std::uint64_t& fileReference, ImporterAPI::OpenFileRec& record) const;
  ImporterAPI::Result GetClipInfo(ImporterAPI::ClipInfoRec& record) const;
  ImporterAPI::Result GetTimecode(ImporterAPI::TimecodeRec& record) const;
  ImporterAPI::Result GetFrameSize(ImporterAPI::FrameSizeRec& record) const;
  ImporterAPI::Result ImportImage(ImporterAPI::ImportImageRec& record) const;
  // Selector 46; HostKit::AsyncImporter (<HostKit/AsyncImporter.h>) holds what it hands out.
  ImporterAPI::Result CreateAsyncImporter(ImporterAPI::AsyncImporterRec& record) const;
  ImporterAPI::Result GetDefaultSettings(ImporterAPI::SettingsQueryRec& query, void** output) const;
  // Project support: the properties report (selector 12), the content state of the clip a path belongs to
  // (57), the clip's frame files (59), where a file goes in a destination folder (56) and the clip copy (51).
  ImporterAPI::Result GetProperties(ImporterAPI::PropertiesRec& record) const;
  ImporterAPI::Result GetContentState(ImporterAPI::ContentStateRec& record) const;
  ImporterAPI::Result GetFileNames(ImporterAPI::FileNamesRec& record) const;
  ImporterAPI::Result GetCopyDestinationPath(ImporterAPI::CopyPathRec& record) const;
  ImporterAPI::Result CopyClip(ImporterAPI::CopyClipRec& record) const;
  // The source settings dialog (selector 38), shown modally; the UI session's user acts in it.
  ImporterAPI::Result SettingsDialog(ImporterAPI::SettingsDialogClipRec& clip,
                                     ImporterAPI::SettingsDialogBufferRec& buffer) const;
  ImporterAPI::Result ReleaseFile(std::uint64_t& fileReference, std::uint64_t instance) const;
  ImporterAPI::Result CloseFile(std::uint64_t& fileReference, std::uint64_t instance) const;

 private:
  Plugin(std::filesystem::path path, void* module, ImporterAPI::ImportEntryFunc entry);

  std::filesystem::path mPath;
  void* mModule;
  ImporterAPI::ImportEntryFunc mEntry;
};

// Every importer of a folder, loaded and initialised (selector 0 sent).
std::vector<std::unique_ptr<Plugin>> LoadImporters(const std::filesystem::path& folder);

}  // namespace HostKit
