/*
 * Finds importer plug-ins in a folder, loads them and wraps their single entry point in one method
 * per selector. A library is first recognised by a resource, read without running its code, and
 * only then loaded for real. Calls pass the host's shared parameter record, through which the
 * plug-in reaches the suites. The first use of that record also installs them.
 */
#include "HostKit/Plugin.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include <BXTFoundation/ProcessLifetime.h>
#include <BXTFoundation/String.h>

#include "HostKit/MemoryFuncs.h"
#include "HostKit/HostStringSuite.h"
#include "HostKit/SuiteRegistry.h"
#include "HostKit/HostSuites.h"

namespace HostKit {
namespace {

using namespace ImporterAPI;

#if defined(_WIN32)
using WideChar = wchar_t;
constexpr const char* kLibraryExtension = ".dll";
#else
using WideChar = char16_t;
constexpr const char* kLibraryExtension = ".so";
#endif

std::basic_string<WideChar> Wide(const std::filesystem::path& path) {
#if defined(_WIN32)
  return path.wstring();
#else
  return BXT::MakeString(path.string());
#endif
}

std::basic_string<WideChar> WideText(const char* text) {
  const BXT::String u = BXT::MakeString(text);
  return std::basic_string<WideChar>(u.begin(), u.end());
}

const SuiteServiceTable* GetSuiteService() { return SuiteService(); }

// The records point at each other within one object, so it must stay where it was built: a copy's
// pointers would still lead to the original.
struct HostRecords {
  HostUtilityFuncs utility{};
  HostFunctionsRec functions{};
  HostParamsRec params{};

  HostRecords() {
    utility.getSuiteService = &GetSuiteService;
    functions.version = 1;
    functions.memoryFuncs = HostMemoryFunctions();
    functions.utilityFuncs = &utility;
    params.interfaceVersion = 1;
    params.functions = &functions;
    // Done while the record is being built, so the suites are in place before HostParameters can
    // give a plug-in the way to them.
    InstallHostSuites();
  }
};

constexpr std::uint8_t kImporterSignature[] = {0x00, 0x00, 0x49, 0x52, 0x52, 0x41};

}  // namespace

HostParamsRec* HostParameters() {
  static HostRecords& sRecords = BXT::ProcessLifetime<HostRecords>();
  return &sRecords.params;
}

std::vector<std::uint8_t> ReadResource(const std::filesystem::path& library, const char* type, int id) {
  // Mapped as data, the library's start-up code does not run and its dependencies are not loaded,
  // so files that turn out not to be plug-ins can be looked at too.
  HMODULE data = LoadLibraryExW(Wide(library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (data == nullptr) return {};
  std::vector<std::uint8_t> bytes;
  const auto typeName = WideText(type);
  if (HRSRC resource = FindResourceW(data, MAKEINTRESOURCEW(id), typeName.c_str())) {
    HGLOBAL loaded = LoadResource(data, resource);
    const DWORD size = SizeofResource(data, resource);
    if (const auto* first = static_cast<const std::uint8_t*>(LockResource(loaded))) {
      // The resource lies in the mapped library, so its bytes are copied out before FreeLibrary
      // takes them away.
      bytes.assign(first, first + size);
    }
  }
  FreeLibrary(data);
  return bytes;
}

bool IsImporterLibrary(const std::filesystem::path& library, std::string* why) {
  const auto bytes = ReadResource(library, "IMPT", 1000);
  // The sizes are compared first because std::equal reads as many signature bytes as the resource
  // has; a longer resource would run past the array's end.
  if (bytes.size() == sizeof(kImporterSignature) &&
      std::equal(bytes.begin(), bytes.end(), std::begin(kImporterSignature))) {
    return true;
  }
  if (why) *why = bytes.empty() ? "no IMPT resource" : "IMPT resource is not an ARRIRAW importer's";
  return false;
}

std::vector<std::filesystem::path> FindPluginLibraries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  // With the error code, a folder that is missing or cannot be opened gives an empty list rather
  // than an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && entry.path().extension() == kLibraryExtension) found.push_back(entry.path());
  }
  // Directory order is unspecified; sorting gives the same load order on each run.
  std::sort(found.begin(), found.end());
  return found;
}

Plugin::Plugin(std::filesystem::path path, void* module, ImportEntryFunc entry)
    : mPath(std::move(path)), mModule(module), mEntry(entry) {}

// The plug-in owns its module, so function pointers and objects that come from the library must be
// out of use before this runs.
Plugin::~Plugin() { FreeLibrary(static_cast<HMODULE>(mModule)); }

std::unique_ptr<Plugin> Plugin::Load(const std::filesystem::path& library) {
  std::string why;
  // Checked before LoadLibraryW, which would already run the library's start-up code.
  if (!IsImporterLibrary(library, &why)) throw PluginError(library.string() + ": not an importer (" + why + ")");
  HMODULE module = LoadLibraryW(Wide(library).c_str());
  if (module == nullptr) throw PluginError(library.string() + ": cannot be loaded");
  auto entry = reinterpret_cast<ImportEntryFunc>(reinterpret_cast<void*>(GetProcAddress(module, kImportEntryName)));
  if (entry == nullptr) {
    // No Plugin exists yet to own the module, so it has to be freed by hand before the throw.
    FreeLibrary(module);
    throw PluginError(library.string() + ": has no xImportEntry");
  }
  return std::unique_ptr<Plugin>(new Plugin(library, module, entry));
}

Result Plugin::Call(std::int32_t selector, void* param1, void* param2) const {
  return mEntry(selector, HostParameters(), param1, param2);
}

// Lets the caller choose the host record, where the overload above supplies the shared one. The
// number of arguments alone tells them apart: with one more pointer, the first becomes the host
// record.
Result Plugin::Call(std::int32_t selector, void* hostParams, void* param1, void* param2) const {
  return mEntry(selector, hostParams, param1, param2);
}

Result Plugin::Initialize(ImporterInfoRec& info) const { return Call(kSelectorInitialize, &info, nullptr); }

// The index travels as the pointer's value, not as an address: index 3 arrives as a pointer equal
// to 3, and the plug-in must not follow it.
Result Plugin::GetFormat(std::int32_t index, FormatDescRec& record) const {
  return Call(kSelectorGetFormat, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)), &record);
}

Result Plugin::GetPixelFormat(std::int32_t index, PixelFormatRec& record) const {
  return Call(kSelectorGetPixelFormat, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)), &record);
}

Result Plugin::OpenFile(std::uint64_t& fileReference, OpenFileRec& record) const {
  return Call(kSelectorOpenFile, &fileReference, &record);
}

// Which parameter carries the record depends on the selector: the second here and for GetTimecode,
// the first for GetFrameSize. The entry point takes untyped pointers, so the compiler would not
// notice a swap.
Result Plugin::GetClipInfo(ClipInfoRec& record) const { return Call(kSelectorGetClipInfo, nullptr, &record); }

Result Plugin::GetTimecode(TimecodeRec& record) const { return Call(kSelectorGetTimecode, nullptr, &record); }

Result Plugin::GetFrameSize(FrameSizeRec& record) const { return Call(kSelectorGetFrameSize, &record, nullptr); }

Result Plugin::ImportImage(ImportImageRec& record) const { return Call(kSelectorImportImage, nullptr, &record); }

Result Plugin::CreateAsyncImporter(AsyncImporterRec& record) const {
  return Call(kSelectorCreateAsyncImporter, &record, nullptr);
}

Result Plugin::GetDefaultSettings(SettingsQueryRec& query, void** output) const {
  return Call(kSelectorGetDefaultSettings, &query, output);
}

Result Plugin::SettingsDialog(SettingsDialogClipRec& clip, SettingsDialogBufferRec& buffer) const {
  return Call(kSelectorSettingsDialog, &clip, &buffer);
}

Result Plugin::GetProperties(PropertiesRec& record) const { return Call(kSelectorGetProperties, nullptr, &record); }

Result Plugin::GetContentState(ContentStateRec& record) const {
  return Call(kSelectorGetContentState, &record, nullptr);
}

Result Plugin::GetFileNames(FileNamesRec& record) const { return Call(kSelectorGetFileNames, &record, nullptr); }

Result Plugin::GetCopyDestinationPath(CopyPathRec& record) const {
  return Call(kSelectorGetCopyDestinationPath, &record, nullptr);
}

Result Plugin::CopyClip(CopyClipRec& record) const { return Call(kSelectorCopyClip, &record, nullptr); }

// The file reference goes by address, so the plug-in can change it, while the instance number is
// carried in the pointer value itself.
Result Plugin::ReleaseFile(std::uint64_t& fileReference, std::uint64_t instance) const {
  return Call(kSelectorReleaseFile, &fileReference, reinterpret_cast<void*>(static_cast<std::uintptr_t>(instance)));
}

Result Plugin::CloseFile(std::uint64_t& fileReference, std::uint64_t instance) const {
  return Call(kSelectorCloseFile, &fileReference, reinterpret_cast<void*>(static_cast<std::uintptr_t>(instance)));
}

std::vector<std::unique_ptr<Plugin>> LoadImporters(const std::filesystem::path& folder) {
  std::vector<std::unique_ptr<Plugin>> plugins;
  for (const auto& library : FindPluginLibraries(folder)) {
    // Skips other libraries quietly, where Load would throw for them. An importer that cannot be
    // loaded or lacks the entry point still throws, and the plug-ins gathered so far are unloaded
    // as the vector goes.
    if (!IsImporterLibrary(library)) continue;
    auto plugin = Plugin::Load(library);
    ImporterInfoRec info{};
    // A plug-in that answers differently is left out and unloaded at once, because its pointer
    // goes out of scope here.
    if (plugin->Initialize(info) != kResultInitialized) continue;
    plugins.push_back(std::move(plugin));
  }
  return plugins;
}

}  // namespace HostKit
