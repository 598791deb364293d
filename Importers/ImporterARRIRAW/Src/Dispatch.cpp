/*
 * Routes each host request, named by its selector, to the code that answers it. DispatchSelector
 * looks the selector up in a table of routes, finds the importer instance where the route says its
 * handle lies, and lets Run choose between a constant answer, a handler, or a handler on a newly
 * made instance. The whole run happens under an alert guard, which deals with exceptions.
 * Instances belong to the host between requests: it holds them as a handle word in its records or
 * as the second parameter itself.
 */
#include "Dispatch.h"

#include <algorithm>
#include <memory>

#include <ImporterAPI/Packed.h>
#include <ImporterAPI/SelectorRecords.h>
#include <ImporterAPI/VPixSuites.h>

#include "AlertGuard.h"

namespace ARRIRAW {
namespace {

using namespace ImporterAPI;

// The low 32 bits of a value passed in place of a pointer, as a signed index.
std::int32_t LowIndex(const void* value) {
  // The cast through an unsigned 32-bit value drops the upper half of a 64-bit pointer:
  // 0x00000001FFFFFFFF becomes −1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value)));
}

// A record pointer is tested before its word is read, so a request without a record counts as one
// without an instance, and Run decides what that means.
ImporterARRIRAW* InstanceAt(const HandleSite& site, void* param1, void* param2) {
  switch (site.holder) {
    case HandleSite::kNone: return nullptr;
    case HandleSite::kParam2Itself: return static_cast<ImporterARRIRAW*>(param2);
    case HandleSite::kWordOfParam1:
      return param1 != nullptr ? InstanceFromWord(ReadAt<std::uint64_t>(param1, site.offset)) : nullptr;
    case HandleSite::kWordOfParam2:
      return param2 != nullptr ? InstanceFromWord(ReadAt<std::uint64_t>(param2, site.offset)) : nullptr;
  }
  return nullptr;
}

// Every site other than a word of the first parameter gives the second one, so the result is a
// place to write a handle only for the routes that keep it in a record.
void* HoldingRecord(const HandleSite& site, const Call& call) {
  return site.holder == HandleSite::kWordOfParam1 ? call.param1 : call.param2;
}

// A request whose instance is missing makes one. An instance the request does not keep, or that a throwing
// handler leaves behind, dies here; one it keeps is the host's from then on.
Result RunOnCreatedInstance(const Route& route, Call& call) {
  void* record = HoldingRecord(route.handle, call);
  std::unique_ptr<ImporterARRIRAW> created(CreateImporter(call.hostParams));
  Result result = kResultCreateFailed;
  if (created) {
    call.instance = created.get();
    result = route.handler(call);
  }
  // With kCreate the instance stays even when its handler fails; with kCreateKeepIfOpened it stays
  // only on kResultNoError. Otherwise null is written, so that the host's record holds no handle
  // to the instance that is destroyed on return.
  const bool keep = created && (route.missing == Missing::kCreate || result == kResultNoError);
  WritePointerAt(record, route.handle.offset, keep ? created.release() : nullptr);
  return result;
}

Result Run(const Route& route, Call& call) {
  if (route.handle.holder != HandleSite::kNone && call.instance == nullptr) {
    // Creating an instance needs a record to write its handle into; without one, even a creating
    // route gives its ifMissing answer.
    if (route.missing == Missing::kAnswer || HoldingRecord(route.handle, call) == nullptr) return route.ifMissing;
    return RunOnCreatedInstance(route, call);
  }
  return route.handler != nullptr ? route.handler(call) : route.answer;
}

// Handlers of the dispatcher's own and those whose arguments are not records.

Result Initialize(const Call& call) {
  return InitializePlugin(host::HostServices(call.hostParams), call.As<ImporterInfoRec>(Param::k1));
}

Result ReleaseFile(const Call& call) { return call.instance->ReleaseFile(call.As<std::uint64_t>(Param::k1)); }

Result CloseFile(const Call& call) {
  // Ownership is taken before the file is released, so the instance is destroyed even when
  // ReleaseFile throws. The host's handle must not be used again after this request.
  const std::unique_ptr<ImporterARRIRAW> closing(call.instance);
  return closing->ReleaseFile(call.As<std::uint64_t>(Param::k1));
}

Result OpenFile(const Call& call) {
  // The second parameter needs no test: the instance handle lies in that record, so Run comes here
  // only when the record is there.
  return call.instance->OpenFile(call.As<std::uint64_t>(Param::k1), *call.As<OpenFileRec>(Param::k2));
}

Result FormatDescription(const Call& call) {
  const std::int32_t index = LowIndex(call.param1);
  auto* record = call.As<FormatDescRec>(Param::k2);
  // The index is judged even without a record: index 1 then answers out of range, index 0 answers
  // failure.
  if (record == nullptr) return index != 0 ? kResultIndexOutOfRange : kResultFailed;
  return GetFormatDescription(index, *record);
}

Result PixelFormat(const Call& call) {
  // Index 0 is the only pixel format, so a host that counts upwards is stopped at 1.
  if (LowIndex(call.param1) != 0) return kResultIndexOutOfRange;
  call.As<PixelFormatRec>(Param::k2)->pixelFormat = kDecoderPixelFormat;
  return kResultNoError;
}

constexpr HandleSite kNoHandle = HandleSite::None();
constexpr HandleSite kParam2Itself = HandleSite::Param2Itself();
constexpr HandleSite kFirstOf1 = HandleSite::FirstWordOf(Param::k1);
constexpr HandleSite kFirstOf2 = HandleSite::FirstWordOf(Param::k2);
constexpr HandleSite kNotedWord5 = HandleSite::WordOf(Param::k2, kNotedHandleOffsetSelector5);
constexpr HandleSite kNotedWord25 = HandleSite::WordOf(Param::k2, kNotedHandleOffsetSelectors25_29_30);
constexpr HandleSite kClipInfoInstance = HandleSite::CreatedAt(Param::k2, offsetof(ClipInfoRec, instance));
constexpr HandleSite kOpenInstance = HandleSite::CreatedAt(Param::k2, offsetof(OpenFileRec, instance));

// Rows of the requests answered with a constant, with or without a test of the instance handle first.
constexpr Route Constant(Selector selector, Result answer) {
  return {selector, kNoHandle, Missing::kAnswer, answer, nullptr, answer};
}
// The instance makes no difference to this answer. The handle site is still given because
// DispatchSelector looks there and, for a noted site, passes the word on to the alert text.
constexpr Route Declined(Selector selector, HandleSite handle) {
  return {selector, handle, Missing::kAnswer, kResultUnsupported, nullptr, kResultUnsupported};
}
// A missing instance answers kResultFailed, a present one kResultUnsupported.
constexpr Route DeclinedWithInstance(Selector selector, HandleSite handle) {
  return {selector, handle, Missing::kAnswer, kResultFailed, nullptr, kResultUnsupported};
}
// The constant answer is left out because Run reads it only for a route without a handler.
constexpr Route WithInstance(Selector selector, HandleSite handle, Handler handler, Result ifMissing = kResultFailed) {
  return {selector, handle, Missing::kAnswer, ifMissing, handler};
}
// The kResultFailed here answers a missing record, since a missing instance is made instead.
constexpr Route Creating(Selector selector, HandleSite handle, Missing missing, Handler handler) {
  return {selector, handle, missing, kResultFailed, handler};
}
constexpr Route WithoutInstance(Selector selector, Handler handler) {
  return {selector, kNoHandle, Missing::kAnswer, kResultFailed, handler};
}

// The lookup takes the first row that matches, so a second row for the same selector would never
// be reached. A selector without a row answers kResultUnsupported.
constexpr Route kRoutes[] = {
    WithoutInstance(kSelectorInitialize, &Initialize),
    Constant(kSelectorQuery1, kResultNoError),
    Declined(kSelectorDeclined5, kNotedWord5),
    WithInstance(kSelectorReleaseFile, kParam2Itself, &ReleaseFile),
    WithInstance(kSelectorCloseFile, kParam2Itself, &CloseFile, kResultUnsupported),
    WithInstance(kSelectorGetProperties, kFirstOf2, &route::OnInstance<&ImporterARRIRAW::GetPropertiesText, Param::k2>),
    Declined(kSelectorDeclined13, kFirstOf2),
    WithoutInstance(kSelectorGetFormat, &FormatDescription),
    Declined(kSelectorDeclined23, kFirstOf2),
    Declined(kSelectorDeclined24, kFirstOf2),
    Declined(kSelectorDeclined25, kNotedWord25),
    WithInstance(kSelectorGetPixelFormat, kFirstOf2, &PixelFormat),
    Constant(kSelectorQuery28, kResultQuery28),
    Declined(kSelectorDeclined29, kNotedWord25),
    Declined(kSelectorDeclined30, kNotedWord25),
    Constant(kSelectorQuery36, kResultQuery36),
    Creating(kSelectorGetClipInfo, kClipInfoInstance, Missing::kCreate,
             &route::OnInstance<&ImporterARRIRAW::GetClipInfo, Param::k2>),
    WithoutInstance(kSelectorSettingsDialog, &route::Free<&ShowSettingsDialog>),
    Creating(kSelectorOpenFile, kOpenInstance, Missing::kCreateKeepIfOpened, &OpenFile),
    Declined(kSelectorDeclined40, kFirstOf1),
    Declined(kSelectorDeclined43, kFirstOf1),
    Declined(kSelectorDeclined44, kFirstOf2),
    WithInstance(kSelectorGetFrameSize, kFirstOf1, &route::OnInstance<&ImporterARRIRAW::GetFrameSize, Param::k1>),
    WithInstance(kSelectorCreateAsyncImporter, kFirstOf1,
                 &route::OnInstance<&ImporterARRIRAW::CreateAsyncImporter, Param::k1>),
    WithInstance(kSelectorImportImage, kFirstOf2, &route::OnInstance<&ImporterARRIRAW::ImportImage, Param::k2>),
    Declined(kSelectorDeclined48, kFirstOf1),
    Declined(kSelectorDeclined49, kFirstOf2),
    WithInstance(kSelectorCopyClip, kFirstOf1, &route::OnInstance<&ImporterARRIRAW::CopyClip, Param::k1>),
    WithInstance(kSelectorGetTimecode, kFirstOf2, &route::OnInstance<&ImporterARRIRAW::GetTimecode, Param::k2>),
    Declined(kSelectorDeclined53, kFirstOf2),
    Declined(kSelectorDeclined55, kParam2Itself),
    WithInstance(kSelectorGetCopyDestinationPath, kFirstOf1,
                 &route::OnInstance<&ImporterARRIRAW::GetCopyDestinationPath, Param::k1>),
    WithoutInstance(kSelectorGetContentState, &route::Free<&GetContentState>),
    DeclinedWithInstance(kSelectorDeclined58, kFirstOf2),
    WithInstance(kSelectorGetFileNames, kFirstOf1, &route::OnInstance<&ImporterARRIRAW::GetFileNames, Param::k1>),
    DeclinedWithInstance(kSelectorDeclined60, kFirstOf1),
    DeclinedWithInstance(kSelectorDeclined61, kFirstOf2),
    DeclinedWithInstance(kSelectorDeclined62, kFirstOf2),
    DeclinedWithInstance(kSelectorDeclined63, kFirstOf2),
    DeclinedWithInstance(kSelectorDeclined64, kFirstOf2),
    WithoutInstance(kSelectorGetDefaultSettings, &route::Free<&GetDefaultSettingsForFile>),
};

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<const Route> ImporterRoutes() { return kRoutes; }

Result DispatchSelector(std::span<const Route> routes, const BXT::ObjectPtr& module, std::int32_t selector,
                        void* hostParams, void* param1, void* param2) {
  Result result = kResultUnsupported;
  // The unsigned comparison turns away negative selectors too: −1 becomes 4294967295.
  if (static_cast<std::uint32_t>(selector) > static_cast<std::uint32_t>(kHighestSelector)) return result;
  const auto found =
      std::find_if(routes.begin(), routes.end(), [selector](const Route& route) { return route.selector == selector; });
  if (found == routes.end()) return result;
  const Route& route = *found;
  Call call{module, selector, static_cast<HostParamsRec*>(hostParams),
            param1, param2,   InstanceAt(route.handle, param1, param2)};
  // The word is taken before the handler runs because CloseFile destroys the instance, and the
  // alert text may be wanted after that.
  const std::uint64_t noted = route.handle.noted ? WordFromInstance(call.instance) : 0;
  const AlertSite site{&sStdExceptionAlertFlag, &sUnknownExceptionAlertFlag};
  const auto text = [noted, selector](const char* what) { return RequestAlertText(noted, selector, what); };
  // Whatever the guard lets return leaves the answer at 3: a handler's result counts only when it returns.
  RunUnderAlert(site, text, [&] { result = Run(route, call); });
  return result;
}

}  // namespace ARRIRAW
