// The host side of the fuzz target: the built plug-in loaded once, clips written into a folder of the
// process's own, and every clip selector driven as the host drives it, every pixel of every frame read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <HostKit/Plugin.h>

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
  bool cancelCopy = false;    // the host says stop at the first progress report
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

  // Removes what the last clip left on disk and in the frame cache.
  void Clean();

 private:
  Host();
  std::unique_ptr<HostKit::Plugin> mPlugin;
  std::filesystem::path mFolder;
  std::filesystem::path mClipFolder;
  std::filesystem::path mCopyFolder;
};

}  // namespace fuzzhost
