// Result codes and selector numbers of the host's importer interface.
#pragma once

#include <cstdint>

namespace ImporterAPI {

using Result = std::int32_t;

inline constexpr Result kResultNoError = 0;
inline constexpr Result kResultFileError = 2;
inline constexpr Result kResultUnsupported = 3;
inline constexpr Result kResultFailed = 5;
inline constexpr Result kResultCopyError21 = 21;    // clip copy: the last listed failure was a missing source
inline constexpr Result kResultCopyError22 = 22;    // clip copy: the last listed failure was on the target side
inline constexpr Result kResultCopyCancelled = 23;  // clip copy: the host's progress function said stop
inline constexpr Result kResultFrameSizeGiven = 24;
inline constexpr Result kResultBadSettingsRecord = 37;
inline constexpr Result kResultCreateFailed = 99;
inline constexpr Result kResultQuery28 = 100;
inline constexpr Result kResultQuery36 = 101;
inline constexpr Result kResultIndexOutOfRange = 301;
inline constexpr Result kResultInitialized = 400;

// Every selector the host sends. Those with a name of their meaning have handlers; the plug-in answers the
// others with constants (their records are the host's and only their instance handle is read, for the alert).
enum Selector : std::int32_t {
  kSelectorInitialize = 0,
  kSelectorQuery1 = 1,
  kSelectorDeclined5 = 5,
  kSelectorReleaseFile = 8,
  kSelectorCloseFile = 9,
  kSelectorGetProperties = 12,
  kSelectorDeclined13 = 13,
  kSelectorGetFormat = 14,
  kSelectorDeclined23 = 23,
  kSelectorDeclined24 = 24,
  kSelectorDeclined25 = 25,
  kSelectorGetPixelFormat = 27,
  kSelectorQuery28 = 28,
  kSelectorDeclined29 = 29,
  kSelectorDeclined30 = 30,
  kSelectorQuery36 = 36,
  kSelectorGetClipInfo = 37,
  kSelectorSettingsDialog = 38,
  kSelectorOpenFile = 39,
  kSelectorDeclined40 = 40,
  kSelectorDeclined43 = 43,
  kSelectorDeclined44 = 44,
  kSelectorGetFrameSize = 45,
  kSelectorCreateAsyncImporter = 46,
  kSelectorImportImage = 47,
  kSelectorDeclined48 = 48,
  kSelectorDeclined49 = 49,
  kSelectorCopyClip = 51,
  kSelectorGetTimecode = 52,
  kSelectorDeclined53 = 53,
  kSelectorDeclined55 = 55,
  kSelectorGetCopyDestinationPath = 56,
  kSelectorGetContentState = 57,
  kSelectorDeclined58 = 58,
  kSelectorGetFileNames = 59,
  kSelectorDeclined60 = 60,
  kSelectorDeclined61 = 61,
  kSelectorDeclined62 = 62,
  kSelectorDeclined63 = 63,
  kSelectorDeclined64 = 64,
  kSelectorGetDefaultSettings = 66,
};

inline constexpr std::int32_t kHighestSelector = 66;

// The entry point every importer exports.
using ImportEntryFunc = Result (*)(std::int32_t selector, void* hostParams, void* param1, void* param2);
inline constexpr const char* kImportEntryName = "xImportEntry";

// Host time: ticks per second of every time and duration crossing the interface.
inline constexpr std::int64_t kTicksPerSecond = 254016000000;

// Host ticks of one frame at a positive rate in frames per second: ticks per second divided by the rate in
// double precision, truncated toward zero (rates so slow that the duration leaves 64 bits give the largest).
// Every frame duration of the host and its importers is computed so, so that all agree on frame boundaries.
inline std::int64_t TicksPerFrameAtRate(double framesPerSecond) {
  const double ticks = static_cast<double>(kTicksPerSecond) / framesPerSecond;
  return ticks >= 9223372036854775807.0 ? INT64_MAX : static_cast<std::int64_t>(ticks);
}

}  // namespace ImporterAPI
