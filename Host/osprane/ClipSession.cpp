/*
 * Opens one clip through the importer plug-ins and holds it open for as long as the object lives.
 * The constructor does all the risky work in order: check the path, load the plug-ins, offer them
 * the clip in turn, then ask the chosen one for the clip information. The accessors read that
 * stored record or query the plug-in again with the same instance. Close gives back the instance
 * and the settings block, both on destruction and when the constructor fails after a plug-in has
 * accepted the clip.
 */
#include "ClipSession.h"

#include <cstring>
#include <system_error>

#include <BXTFoundation/String.h>
#include <HostKit/MemoryFuncs.h>
#include <HostKit/Paths.h>
#include <ImporterAPI/Results.h>

namespace osprane {
namespace {

// The cache identifier under which the importer keeps this clip's decoded frames in the host's cache.
constexpr std::uint32_t kCacheId = 1;
// The importer answers "unsupported" past its last size; this bounds a plug-in that never does.
constexpr std::uint32_t kMaximumFrameSizes = 64;

std::string PathTooLong(const std::filesystem::path& path) {
  const std::string text = HostKit::PathText(path);
  return "the path is longer than the system allows (" + std::to_string(text.size()) + " bytes, or a name in it " +
         "too long): " + text;
}

}  // namespace

std::filesystem::path CheckedPluginFolder(const std::filesystem::path& folder) {
  if (!std::filesystem::is_directory(folder)) {
    throw ClipError("plug-in folder not found: " + HostKit::PathText(folder));
  }
  return folder;
}

ClipSession::ClipSession(const std::filesystem::path& clip, const std::filesystem::path& pluginFolder,
                         const std::optional<SettingsBytes>& stored)
    : mInfo(std::make_unique<ImporterAPI::ClipInfoRec>()) {
  std::error_code error;
  const bool isFile = std::filesystem::is_regular_file(clip, error);
  // Tested before isFile, which is also false for an overlong path and would report the clip as
  // missing.
  if (error == std::errc::filename_too_long) throw ClipError(PathTooLong(clip));
  if (!isFile) throw ClipError("no such clip: " + HostKit::PathText(clip));
  mPath = std::filesystem::absolute(clip, error);
  if (error) mPath = clip;
  // The importer is handed the full path; a short relative path can still make one the system refuses.
  (void)std::filesystem::status(mPath, error);
  if (error == std::errc::filename_too_long) throw ClipError(PathTooLong(mPath));

  mPlugins = HostKit::LoadImporters(CheckedPluginFolder(pluginFolder));
  if (mPlugins.empty()) throw ClipError("no importer plug-in in " + HostKit::PathText(pluginFolder));

  const std::u16string path = BXT::MakeString(HostKit::PathText(mPath));
  for (const auto& plugin : mPlugins) {
    ImporterAPI::OpenFileRec open{};
    open.path = path.c_str();
    open.cacheId = kCacheId;
    std::uint64_t fileReference = 0;
    if (plugin->OpenFile(fileReference, open) != ImporterAPI::kResultNoError) continue;
    // The first plug-in that accepts wins, so load order decides between two that could. mPlugin
    // only points into mPlugins, which owns it and must outlive it.
    mPlugin = plugin.get();
    mInstance = open.instance;
    mFileReference = fileReference;
    break;
  }
  if (mPlugin == nullptr)
    throw ClipError("no importer opens " + HostKit::PathText(mPath) +
                    " (a file of another kind, or not in a numbered sequence)");
  // The importer keeps an instance for a clip whose first frame it could not read, but hands out no file
  // reference for it.
  if (mFileReference == 0) {
    // A constructor that throws never reaches the destructor, so each failure from here on calls
    // Close itself.
    Close();
    throw ClipError("cannot read the first frame of " + HostKit::PathText(mPath));
  }

  mInfo->instance = mInstance;
  mInfo->settings = nullptr;
  if (stored) {
    // The block must come from the host's allocator, because Close hands whatever block the record
    // holds to that allocator's dispose.
    mInfo->settings = HostKit::HostMemoryFunctions()->allocate(static_cast<std::int32_t>(stored->size()));
    if (mInfo->settings == nullptr) {
      Close();
      throw ClipError("out of memory for the settings record");
    }
    std::memcpy(mInfo->settings, stored->data(), stored->size());
  }
  const ImporterAPI::Result result = mPlugin->GetClipInfo(*mInfo);
  if (result != ImporterAPI::kResultNoError || mInfo->settings == nullptr) {
    Close();
    throw ClipError("the importer gave no clip information for " + HostKit::PathText(mPath) + " (result " +
                    std::to_string(result) + ")");
  }
}

ClipSession::~ClipSession() { Close(); }

// Can be called again without harm, as the instance and the settings pointer are reset once
// released. The destructor runs it before the members go, so the plug-in is still loaded for
// CloseFile.
void ClipSession::Close() {
  if (mPlugin != nullptr && mInstance != 0) {
    (void)mPlugin->CloseFile(mFileReference, mInstance);
    mInstance = 0;
  }
  if (mInfo && mInfo->settings != nullptr) {
    HostKit::HostMemoryFunctions()->dispose(mInfo->settings);
    mInfo->settings = nullptr;
  }
}

std::string ClipSession::DisplayName() const {
  const char16_t* name = mInfo->displayName;
  // The scan stops at the array's end, so a name that fills it without a terminator is still read
  // correctly.
  std::size_t length = 0;
  while (length < std::size(mInfo->displayName) && name[length] != u'\0') ++length;
  return BXT::MakeStdString(std::u16string_view(name, length));
}

std::int32_t ClipSession::CacheId() const { return static_cast<std::int32_t>(kCacheId); }

std::uint32_t ClipSession::FrameCount() const {
  // A duration of 48048 at scale 1001 is 48 frames. With a scale of 0 the duration is taken as the
  // frame count, which avoids the division by zero.
  return mInfo->rateScale == 0 ? mInfo->duration : mInfo->duration / mInfo->rateScale;
}

std::int64_t ClipSession::TicksPerFrame() const {
  if (mInfo->rateValue == 0) return 0;
  return ImporterAPI::TicksPerFrameAtRate(mInfo->rateValue / 1000.0);
}

std::string ClipSession::StartTimecode() const {
  ImporterAPI::TimecodeRec record{};
  record.instance = mInstance;
  if (mPlugin->GetTimecode(record) != ImporterAPI::kResultNoError) return {};
  // strnlen keeps the read inside the field when the timecode fills it with no terminator.
  return std::string(record.timecode, strnlen(record.timecode, sizeof(record.timecode)));
}

std::vector<FrameSize> ClipSession::FrameSizes() const {
  std::vector<FrameSize> sizes;
  for (std::uint32_t index = 0; index < kMaximumFrameSizes; ++index) {
    ImporterAPI::FrameSizeRec record{};
    record.instance = mInstance;
    record.index = index;
    // Any other result ends the list, so sizes after a refused index are not asked for.
    if (mPlugin->GetFrameSize(record) != ImporterAPI::kResultFrameSizeGiven) break;
    sizes.push_back({record.width, record.height});
  }
  return sizes;
}

}  // namespace osprane
