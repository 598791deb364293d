// One clip opened through an importer plug-in as the host opens it: the open, the clip information with its
// settings record, and the close with the settings block's disposal when the session ends.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <HostKit/Plugin.h>
#include <ImporterAPI/SelectorRecords.h>

namespace osprane {

// A clip that cannot be used: the message is the one line the user sees.
class ClipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SettingsBytes = std::array<unsigned char, 32>;

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
};

class ClipSession {
 public:
  // Loads the importers of `pluginFolder`, opens `clip` with the first one that accepts it and asks for the
  // clip information. Throws ClipError for a missing clip, one no importer opens, or one whose first frame
  // cannot be read. A `stored` record is handed to the clip information as the host's record of the clip,
  // which the importer replaces when it is not one of its own.
  ClipSession(const std::filesystem::path& clip, const std::filesystem::path& pluginFolder,
              const std::optional<SettingsBytes>& stored = std::nullopt);
  ~ClipSession();
  ClipSession(const ClipSession&) = delete;
  ClipSession& operator=(const ClipSession&) = delete;

  const HostKit::Plugin& Plugin() const { return *mPlugin; }
  const ImporterAPI::ClipInfoRec& Info() const { return *mInfo; }
  std::uint64_t Instance() const { return mInstance; }
  // The cache identifier the clip was opened with: its decoded frames are in the host's cache under it.
  std::int32_t CacheId() const;
  const std::filesystem::path& Path() const { return mPath; }

  std::string DisplayName() const;
  // Frames in the clip: the duration in units of the rate scale.
  std::uint32_t FrameCount() const;
  // Host ticks from one frame to the next; 0 when the clip reports no rate.
  std::int64_t TicksPerFrame() const;

  // The clip's source settings record, 32 bytes in the host's block.
  unsigned char* Settings() const { return static_cast<unsigned char*>(mInfo->settings); }

  std::string StartTimecode() const;
  // The frame sizes the importer offers, in its order.
  std::vector<FrameSize> FrameSizes() const;

 private:
  std::filesystem::path mPath;
  std::vector<std::unique_ptr<HostKit::Plugin>> mPlugins;
  const HostKit::Plugin* mPlugin = nullptr;
  std::uint64_t mFileReference = 0;
  std::uint64_t mInstance = 0;
  // Over 5 KiB: kept off the stack.
  std::unique_ptr<ImporterAPI::ClipInfoRec> mInfo;
  void Close();
};

// The plug-in folder from a --plugins argument, or the build's default; throws ClipError when it is missing.
std::filesystem::path CheckedPluginFolder(const std::filesystem::path& folder);

}  // namespace osprane
