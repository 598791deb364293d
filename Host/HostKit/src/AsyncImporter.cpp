/*
 * Drives a plug-in's asynchronous importer through the entry function and object that the plug-in
 * hands out on creation. Later requests go to that entry with a selector, and the destructor sends
 * it kAsyncDestroy. Destroy and cancel-all pass the bare object, while other selectors pass a
 * record built around it.
 */
#include "HostKit/AsyncImporter.h"

namespace HostKit {

using namespace ImporterAPI;

std::unique_ptr<AsyncImporter> AsyncImporter::Create(const Plugin& plugin, std::uint64_t instance, Result* result) {
  AsyncImporterRec record{};
  record.instance = instance;
  const Result answer = plugin.CreateAsyncImporter(record);
  // Stored before the null return below, so the caller learns the plug-in's answer on failure too;
  // kResultNoError with a null entry also yields no importer.
  if (result != nullptr) *result = answer;
  if (answer != kResultNoError || record.entry == nullptr) return nullptr;
  return std::unique_ptr<AsyncImporter>(new AsyncImporter(record.entry, record.importer));
}

AsyncImporter::~AsyncImporter() { (void)mEntry(kAsyncDestroy, mObject); }

Result AsyncImporter::RequestFrame(const AsyncFrameRequest& request) { return Call(kAsyncRequestFrame, request); }

Result AsyncImporter::CancelFrame(const AsyncFrameRequest& request) { return Call(kAsyncCancelFrame, request); }

Result AsyncImporter::CancelAll() { return Call(kAsyncCancelAll); }

Result AsyncImporter::Call(std::uint32_t selector, const AsyncFrameRequest& request) {
  if (selector == kAsyncDestroy) {
    const Result result = mEntry(selector, mObject);
    mObject = nullptr;
    return result;
  }
  if (selector == kAsyncCancelAll) return mEntry(selector, mObject);
  AsyncFrameRec record{};
  record.object = mObject;
  record.image.time = request.time;
  record.image.format = const_cast<FrameFormatRec*>(request.format);  // the host's record type is not const
  record.image.settings = const_cast<void*>(request.settings);
  record.image.settingsLength = request.settingsLength;
  return mEntry(selector, &record);
}

}  // namespace HostKit
