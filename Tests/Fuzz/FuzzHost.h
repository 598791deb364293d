// The host side of the fuzz target: the built plug-in loaded once, each clip written into a folder of its
// own, and every clip selector driven as the host drives it, every pixel of every frame read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <BXTFoundation/ProcessLifetime.h>
#include <HostKit/Plugin.h>
#include <TestSupport/ScratchFolder.h>

namespace fuzzhost {

// How one frame file of a clip is damaged.
enum class Damage : std::uint8_t {
  kNone,
  kTruncated,  // the first half of the bytes only
  kMissing,    // no file: a gap in the numbering
  kDirectory,  // a folder with the frame's name
};

struct ClipPlan {
  std::uint32_t frames = 1;
  Damage damage = Damage::kNone;
  std::uint32_t damagedFrame = 0;
  bool outsideTimes = false;  // imports before the start and past the end, and widths no size gives
  bool copy = false;
  bool cancelCopy = false;  // the host says stop at the first progress report
};

// One step of the asynchronous mode, as the host's playback makes them.
struct AsyncStep {
  enum Kind : std::uint8_t { kRequest, kCancel, kCancelAll, kRenew, kCloseInstance, kCount };
  Kind kind = kRequest;
  std::uint8_t frame = 0;  // the frame asked for; past the clip's end or (above 0x7F) before its start
  std::uint8_t size = 0;   // 0 full, 1 half, 2 no width, 3 a width no size gives
  std::uint8_t settingsLength = 32;
};

class Host {
 public:
  static Host& Get();

  // Writes `frame` as every frame file of a clip under the process's folder, damaged as `plan` says.
  // Returns the path the host opens the clip by.
  std::filesystem::path WriteClip(const ClipPlan& plan, const std::vector<std::uint8_t>& frame);

  // Opens the clip at `path` and makes every request of an open clip; `settings`, when given, is the
  // 32-byte record handed to the imports instead of the one clip information gives. Closes and releases all.
  void DriveClip(const std::filesystem::path& path, const ClipPlan& plan, const std::uint8_t* settings);

  // Opens the clip at `path`, makes two asynchronous importers of it (selector 46) and drives them with
  // `steps` (odd steps go to the second), beside a synchronous import of each frame asked for; reads every
  // frame that reaches the cache, then destroys the importers, closes and releases all.
  void DriveAsync(const std::filesystem::path& path, const std::vector<AsyncStep>& steps);

  // Shows the settings dialog (selector 38) of the clip at `path` over a copy of the 32-byte `record`, worked
  // by the user actions of `script` (HostKit's scripted user). A dialog that was not accepted must leave the
  // record as it was.
  void DriveDialog(const std::filesystem::path& path, const std::uint8_t* record, const std::string& script);

  // What a host hands in, at every length: clip information of the clip at `path` with a settings block of
  // `blockBytes` bytes (the first bytes of `record`, 64 of them), then a synchronous import (selector 47), an
  // asynchronous request (46) and the settings dialog (38, worked by `script`, which may not parse) each
  // with a record of `length` bytes (0: a host that leaves the length alone, or asks the record's size).
  // Every block is exactly as long as the host says, so that the sanitizers see a read past it.
  void DriveRecords(const std::filesystem::path& path, const std::uint8_t* record, std::int32_t length,
                    std::int32_t blockBytes, const std::string& script);

  // Removes what the last clip left on disk and in the frame cache.
  void Clean();

 private:
  template <typename T, typename... Args>
  friend T& BXT::ProcessLifetime(Args&&... args);
  Host();
  std::unique_ptr<HostKit::Plugin> mPlugin;
  // The last clip's folder, until it is cleaned away, with the clip and the copy destination in it.
  std::optional<osptest::ScratchFolder> mFolder;
  std::filesystem::path mClipFolder;
  std::filesystem::path mCopyFolder;
};

}  // namespace fuzzhost
