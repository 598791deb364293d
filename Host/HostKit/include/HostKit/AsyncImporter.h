// The asynchronous importer of an open clip, as the host holds it: the object and entry function that
// selector 46 hands out, driven with the asynchronous selectors. Frames it decodes arrive in the frame cache
// (HostKit::WaitForFrame).
#pragma once

#include <cstdint>
#include <memory>

#include <ImporterAPI/AsyncImporterRecords.h>
#include <ImporterAPI/Results.h>

#include "HostKit/Plugin.h"

namespace HostKit {

// What one frame request asks for: the fields of the image record that an asynchronous request carries.
struct AsyncFrameRequest {
  std::int64_t time = 0;
  const ImporterAPI::FrameFormatRec* format = nullptr;
  const void* settings = nullptr;
  std::int32_t settingsLength = 0;
};

class AsyncImporter {
 public:
  // Sends selector 46 for `instance`. Null when the importer answers anything but 0 (the answer in
  // `result`, when given); an importer that answers 0 without an object gives an AsyncImporter whose
  // requests reach nothing, as they would in the host.
  static std::unique_ptr<AsyncImporter> Create(const Plugin& plugin, std::uint64_t instance,
                                               ImporterAPI::Result* result = nullptr);
  // Asynchronous selector 4: the importer ends its requests and the object.
  ~AsyncImporter();
  AsyncImporter(const AsyncImporter&) = delete;
  AsyncImporter& operator=(const AsyncImporter&) = delete;

  ImporterAPI::Result RequestFrame(const AsyncFrameRequest& request);  // 0
  ImporterAPI::Result CancelFrame(const AsyncFrameRequest& request);   // 1
  ImporterAPI::Result CancelAll();                                     // 2

  // One asynchronous selector with the parameter the host gives it: the object itself for 2 and 4, a frame
  // record for the others. After 4 the object is gone and the destructor sends 4 with null.
  ImporterAPI::Result Call(std::uint32_t selector, const AsyncFrameRequest& request = {});

  void* Object() const { return mObject; }
  ImporterAPI::AsyncImporterEntryFunc Entry() const { return mEntry; }

 private:
  AsyncImporter(ImporterAPI::AsyncImporterEntryFunc entry, void* object) : mEntry(entry), mObject(object) {}

  ImporterAPI::AsyncImporterEntryFunc mEntry;
  void* mObject;
};

}  // namespace HostKit
