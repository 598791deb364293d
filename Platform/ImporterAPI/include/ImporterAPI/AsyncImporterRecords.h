// The asynchronous importer: an object and an entry function that an importer hands out for an open clip
// (selector 46, AsyncImporterRec), through which the host asks for frames ahead of time. Decoded frames reach
// the host through its frame cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImporterAPI/SelectorRecords.h"

namespace ImporterAPI {

// Asynchronous selectors. 0, 1, 3, 5 and 6 take a record whose first word is the object; 2 and 4 take the
// object itself.
enum AsyncSelector : std::uint32_t {
  kAsyncRequestFrame = 0,  // AsyncFrameRec: decode this frame into the frame cache
  kAsyncCancelFrame = 1,   // AsyncFrameRec: drop the queued requests of this frame
  kAsyncCancelAll = 2,     // the object: drop every queued request and wait for those under way
  kAsyncSelector3 = 3,
  kAsyncDestroy = 4,  // the object: destroy it
  kAsyncSelector5 = 5,
  kAsyncSelector6 = 6,
};

#pragma pack(push, 1)

// Parameter of asynchronous selectors 0 and 1: the object, then the frame asked for.
struct AsyncFrameRec {
  void* object;  // 0
  std::uint8_t reserved8[4];
  ImportImageRec image;  // 12: its own offsets count from here
};
static_assert(offsetof(AsyncFrameRec, object) == 0);
static_assert(offsetof(AsyncFrameRec, image) == 12);
static_assert(offsetof(AsyncFrameRec, image) + offsetof(ImportImageRec, time) == 24);
static_assert(offsetof(AsyncFrameRec, image) + offsetof(ImportImageRec, format) == 32);
static_assert(offsetof(AsyncFrameRec, image) + offsetof(ImportImageRec, settings) == 56);
static_assert(offsetof(AsyncFrameRec, image) + offsetof(ImportImageRec, settingsLength) == 64);

#pragma pack(pop)

// Where the image record starts inside an asynchronous parameter record.
inline constexpr std::size_t kAsyncImageRecordOffset = offsetof(AsyncFrameRec, image);

}  // namespace ImporterAPI
