// The host records handed with the selectors. Only the fields the plug-in uses are named; the rest is
// reserved space. Every named field's offset is asserted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImporterAPI/VPixRecord.h"

namespace ImporterAPI {

#pragma pack(push, 1)

// Selector 0, param1. The initialisation sets seven words to 1; their meanings are the host's.
struct ImporterInfoRec {
  std::uint8_t reserved0[36];
  std::uint32_t word36;  // 36
  std::uint8_t reserved40[12];
  std::uint32_t word52;  // 52
  std::uint32_t word56;  // 56
  std::uint8_t reserved60[24];
  std::uint32_t word84;  // 84
  std::uint32_t word88;  // 88
  std::uint32_t word92;  // 92
  std::uint8_t reserved96[4];
  std::uint32_t word100;  // 100
  std::uint8_t reserved104[28];
};
static_assert(offsetof(ImporterInfoRec, word36) == 36);
static_assert(offsetof(ImporterInfoRec, word52) == 52);
static_assert(offsetof(ImporterInfoRec, word56) == 56);
static_assert(offsetof(ImporterInfoRec, word84) == 84);
static_assert(offsetof(ImporterInfoRec, word88) == 88);
static_assert(offsetof(ImporterInfoRec, word92) == 92);
static_assert(offsetof(ImporterInfoRec, word100) == 100);

// Selector 14, param2.
struct FormatDescRec {
  std::uint32_t fileType;  // 0: four-character code, most significant character first
  std::uint32_t flags;     // 4
  std::uint8_t reserved8[4];
  char formatName[256];  // 12
  char shortName[32];    // 268
  char extensions[256];  // 300: zero-separated list
};
static_assert(offsetof(FormatDescRec, fileType) == 0);
static_assert(offsetof(FormatDescRec, flags) == 4);
static_assert(offsetof(FormatDescRec, formatName) == 12);
static_assert(offsetof(FormatDescRec, shortName) == 268);
static_assert(offsetof(FormatDescRec, extensions) == 300);

// Selector 27, param2.
struct PixelFormatRec {
  std::uint64_t instance;     // 0
  std::uint32_t pixelFormat;  // 8
};
static_assert(offsetof(PixelFormatRec, instance) == 0);
static_assert(offsetof(PixelFormatRec, pixelFormat) == 8);

// Selector 39, param2.
struct OpenFileRec {
  std::uint8_t reserved0[12];
  const char16_t* path;  // 12: zero-terminated UTF-16
  std::uint8_t reserved20[16];
  std::uint64_t instance;  // 36
  std::uint8_t reserved44[8];
  std::uint32_t cacheId;  // 52
  std::uint8_t reserved56[8];
};
static_assert(offsetof(OpenFileRec, path) == 12);
static_assert(offsetof(OpenFileRec, instance) == 36);
static_assert(offsetof(OpenFileRec, cacheId) == 52);

// Selector 37, param2.
struct ClipInfoRec {
  std::uint16_t word0;   // 0
  std::uint32_t width;   // 2
  std::uint32_t height;  // 6
  std::uint8_t reserved10[8];
  std::uint8_t byte18;  // 18
  std::uint8_t reserved19[15];
  std::uint32_t word34;  // 34
  std::uint32_t word38;  // 38
  std::uint8_t reserved42[8];
  std::uint32_t word50;  // 50
  std::uint32_t word54;  // 54
  std::uint8_t reserved58[104];
  std::uint32_t rateValue;  // 162
  std::uint32_t rateScale;  // 166
  std::uint32_t duration;   // 170
  std::uint8_t reserved174[24];
  std::uint64_t instance;  // 198
  void* settings;          // 206
  std::uint8_t reserved214[6];
  char16_t displayName[256];  // 220
  std::uint8_t reserved732[4105];
  char16_t settingsEffectName[256];  // 4837
};
static_assert(offsetof(ClipInfoRec, word0) == 0);
static_assert(offsetof(ClipInfoRec, width) == 2);
static_assert(offsetof(ClipInfoRec, height) == 6);
static_assert(offsetof(ClipInfoRec, byte18) == 18);
static_assert(offsetof(ClipInfoRec, word34) == 34);
static_assert(offsetof(ClipInfoRec, word38) == 38);
static_assert(offsetof(ClipInfoRec, word50) == 50);
static_assert(offsetof(ClipInfoRec, word54) == 54);
static_assert(offsetof(ClipInfoRec, rateValue) == 162);
static_assert(offsetof(ClipInfoRec, rateScale) == 166);
static_assert(offsetof(ClipInfoRec, duration) == 170);
static_assert(offsetof(ClipInfoRec, instance) == 198);
static_assert(offsetof(ClipInfoRec, settings) == 206);
static_assert(offsetof(ClipInfoRec, displayName) == 220);
static_assert(offsetof(ClipInfoRec, settingsEffectName) == 4837);

// Selector 45, param1.
struct FrameSizeRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[12];
  std::uint32_t index;   // 20
  std::uint32_t width;   // 24
  std::uint32_t height;  // 28
};
static_assert(offsetof(FrameSizeRec, instance) == 0);
static_assert(offsetof(FrameSizeRec, index) == 20);
static_assert(offsetof(FrameSizeRec, width) == 24);
static_assert(offsetof(FrameSizeRec, height) == 28);

// The requested frame format of an import.
struct FrameFormatRec {
  std::int32_t width;         // 0
  std::int32_t height;        // 4
  std::uint32_t pixelFormat;  // 8
};
static_assert(offsetof(FrameFormatRec, width) == 0);
static_assert(offsetof(FrameFormatRec, height) == 4);
static_assert(offsetof(FrameFormatRec, pixelFormat) == 8);

// Selector 47, param2.
struct ImportImageRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[4];
  std::int64_t time;       // 12: host ticks
  FrameFormatRec* format;  // 20
  std::uint8_t reserved28[8];
  VPixHandle* outFrame;         // 36: receives the frame buffer handle
  void* settings;               // 44: the clip's source settings record
  std::int32_t settingsLength;  // 52: its length in bytes as the host holds it
};
static_assert(offsetof(ImportImageRec, instance) == 0);
static_assert(offsetof(ImportImageRec, time) == 12);
static_assert(offsetof(ImportImageRec, format) == 20);
static_assert(offsetof(ImportImageRec, outFrame) == 36);
static_assert(offsetof(ImportImageRec, settings) == 44);
static_assert(offsetof(ImportImageRec, settingsLength) == 52);

// Selector 52, param2.
struct TimecodeRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[8];
  char timecode[26];      // 16
  char timecodeCopy[26];  // 42
  std::uint8_t extra[8];  // 68
};
static_assert(offsetof(TimecodeRec, instance) == 0);
static_assert(offsetof(TimecodeRec, timecode) == 16);
static_assert(offsetof(TimecodeRec, timecodeCopy) == 42);
static_assert(offsetof(TimecodeRec, extra) == 68);

// Selector 66, param1.
struct SettingsQueryRec {
  std::uint8_t reserved0[12];
  const char16_t* path;  // 12
};
static_assert(offsetof(SettingsQueryRec, path) == 12);

// Selector 66, param2: the host's 33-byte buffer for a file's default settings.
struct DefaultSettingsRec {
  std::uint8_t settings[32];    // 0: a source settings record
  std::uint8_t targetIsRec709;  // 32: 1 when the header's target colour space field is 0
};
static_assert(offsetof(DefaultSettingsRec, settings) == 0);
static_assert(offsetof(DefaultSettingsRec, targetIsRec709) == 32);
static_assert(sizeof(DefaultSettingsRec) == 33);

// Selector 66, param2 itself: where the host keeps its default settings buffer.
struct DefaultSettingsOutRec {
  DefaultSettingsRec* buffer;  // 0
};
static_assert(offsetof(DefaultSettingsOutRec, buffer) == 0);

// Selector 38, param1: the clip whose settings are edited.
struct SettingsDialogClipRec {
  std::uint8_t reserved0[12];
  const char16_t* path;  // 12: zero-terminated UTF-16
};
static_assert(offsetof(SettingsDialogClipRec, path) == 12);

// Selector 38, param2: the host's settings buffer, copied back into when the user accepts.
struct SettingsDialogBufferRec {
  void* buffer;          // 0: may be null
  std::uint32_t length;  // 8
  std::uint8_t flag;     // 12
};
static_assert(offsetof(SettingsDialogBufferRec, buffer) == 0);
static_assert(offsetof(SettingsDialogBufferRec, length) == 8);
static_assert(offsetof(SettingsDialogBufferRec, flag) == 12);

// The asynchronous importer's entry function: an asynchronous selector (<ImporterAPI/AsyncImporterRecords.h>)
// and its parameter, a record or the object itself.
using AsyncImporterEntryFunc = std::int32_t (*)(std::uint32_t selector, void* parameter);

// Selector 46, param1: receives the asynchronous importer's entry function and object.
struct AsyncImporterRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[8];
  AsyncImporterEntryFunc entry;  // 16
  void* importer;                // 24: null when none was made
};
static_assert(offsetof(AsyncImporterRec, instance) == 0);
static_assert(offsetof(AsyncImporterRec, entry) == 16);
static_assert(offsetof(AsyncImporterRec, importer) == 24);

// Selector 12, param2: the properties report. `size` is the buffer's size on the way in and, when the buffer
// is too small, the text's length on the way out.
struct PropertiesRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[8];
  std::int32_t size;  // 16
  char* buffer;       // 20
};
static_assert(offsetof(PropertiesRec, instance) == 0);
static_assert(offsetof(PropertiesRec, size) == 16);
static_assert(offsetof(PropertiesRec, buffer) == 20);

// Selector 57, param1: the content state of the clip to which `path` belongs, as GUID text with its zero.
struct ContentStateRec {
  const char16_t* path;  // 0: zero-terminated UTF-16
  char stateText[37];    // 8
};
static_assert(offsetof(ContentStateRec, path) == 0);
static_assert(offsetof(ContentStateRec, stateText) == 8);

// One host string, filled by the string suite; what the sixteen bytes hold is the host's.
struct HostStringEntry {
  std::uint8_t bytes[16];
};
static_assert(sizeof(HostStringEntry) == 16);

// Selector 59, param1: the clip's frame files. A count of 0 asks for the number of files.
struct FileNamesRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[24];
  std::int32_t count;        // 32
  HostStringEntry* entries;  // 36
};
static_assert(offsetof(FileNamesRec, instance) == 0);
static_assert(offsetof(FileNamesRec, count) == 32);
static_assert(offsetof(FileNamesRec, entries) == 36);

// Selector 56, param1: where one file of the clip goes in a destination folder. The answer is a block from
// the host's memory functions and belongs to the host.
struct CopyPathRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[8];
  const char16_t* sourcePath;       // 16
  const char16_t* destinationPath;  // 24: only its folder part counts
  char16_t* answerPath;             // 32
};
static_assert(offsetof(CopyPathRec, instance) == 0);
static_assert(offsetof(CopyPathRec, sourcePath) == 16);
static_assert(offsetof(CopyPathRec, destinationPath) == 24);
static_assert(offsetof(CopyPathRec, answerPath) == 32);

// The host's progress function of a clip copy: progress out of range; a non-zero answer asks to stop.
using CopyProgressFunc = std::int32_t (*)(std::int32_t progress, std::int32_t range, void* context);

// Selector 51, param1: copy the clip's frame files into the folder of `destinationPath`.
struct CopyClipRec {
  std::uint64_t instance;  // 0
  std::uint8_t reserved8[8];
  const char16_t* sourcePath;       // 16
  const char16_t* destinationPath;  // 24
  CopyProgressFunc progress;        // 32
  void* progressContext;            // 40
};
static_assert(offsetof(CopyClipRec, instance) == 0);
static_assert(offsetof(CopyClipRec, sourcePath) == 16);
static_assert(offsetof(CopyClipRec, destinationPath) == 24);
static_assert(offsetof(CopyClipRec, progress) == 32);
static_assert(offsetof(CopyClipRec, progressContext) == 40);

// Byte offsets of the instance handle in the records of selectors that only note it.
inline constexpr std::size_t kNotedHandleOffsetSelector5 = 92;
inline constexpr std::size_t kNotedHandleOffsetSelectors25_29_30 = 20;
// The instance handle of the many records that keep it in their first 64-bit word.
inline constexpr std::size_t kFirstWordHandleOffset = 0;

#pragma pack(pop)

}  // namespace ImporterAPI
