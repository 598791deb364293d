// Result codes and selector numbers of the host's importer interface.
#pragma once

#include <cstdint>

namespace ImporterAPI {

using Result = std::int32_t;

inline constexpr Result kResultNoError = 0;
inline constexpr Result kResultFileError = 2;
inline constexpr Result kResultUnsupported = 3;
inline constexpr Result kResultFailed = 5;
inline constexpr Result kResultCopyError21 = 21;  // clip copy: the last listed failure was a missing source
inline constexpr Result kResultCopyError22 = 22;  // clip copy: the last listed failure was on the target side
inline constexpr Result kResultFrameSizeGiven = 24;
inline constexpr Result kResultBadSettingsRecord = 37;
inline constexpr Result kResultCreateFailed = 99;
inline constexpr Result kResultQuery28 = 100;
inline constexpr Result kResultQuery36 = 101;
inline constexpr Result kResultIndexOutOfRange = 301;
inline constexpr Result kResultInitialized = 400;

// Selectors with a meaning of their own; the others are answered with constants by the plug-in.
enum Selector : std::int32_t {
  kSelectorInitialize = 0,
  kSelectorReleaseFile = 8,
  kSelectorCloseFile = 9,
  kSelectorGetProperties = 12,
  kSelectorGetFormat = 14,
  kSelectorGetPixelFormat = 27,
  kSelectorGetClipInfo = 37,
  kSelectorSettingsDialog = 38,
  kSelectorOpenFile = 39,
  kSelectorGetFrameSize = 45,
  kSelectorCreateAsyncImporter = 46,
  kSelectorImportImage = 47,
  kSelectorCopyClip = 51,
  kSelectorGetTimecode = 52,
  kSelectorGetCopyDestinationPath = 56,
  kSelectorGetContentState = 57,
  kSelectorGetFileNames = 59,
  kSelectorGetDefaultSettings = 66,
};

inline constexpr std::int32_t kHighestSelector = 66;

// The entry point every importer exports.
using ImportEntryFunc = Result (*)(std::int32_t selector, void* hostParams, void* param1, void* param2);
inline constexpr const char* kImportEntryName = "xImportEntry";

// Host time: ticks per second of every time and duration crossing the interface.
inline constexpr std::int64_t kTicksPerSecond = 254016000000;

}  // namespace ImporterAPI
