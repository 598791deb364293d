// The selector dispatcher behind xImportEntry: one table row per selector says where the request's instance
// handle sits, what a missing instance answers and which handler runs (or which constant answers). The raw
// arguments become typed records once, here; handlers never see them.
//
// The module object travels with every call, but no handler takes it: the format description, the one
// request it is handed to, has no use for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <BXTFoundation/Object.h>
#include <ImporterAPI/HostRecords.h>
#include <ImporterAPI/Results.h>

#include "ImporterARRIRAW.h"
#include "host/HostServices.h"

namespace ARRIRAW {

// The two request values that may hold a record.
enum class Param { k1, k2 };

// One request as the host sent it, with the instance the dispatcher found for it.
struct Call {
  const BXT::ObjectPtr& module;
  std::int32_t selector;
  ImporterAPI::HostParamsRec* hostParams;
  void* param1;
  void* param2;
  ImporterARRIRAW* instance;

  void* Raw(Param which) const { return which == Param::k1 ? param1 : param2; }
  template <typename Record>
  Record* As(Param which) const {
    return static_cast<Record*>(Raw(which));
  }
};

using Handler = ImporterAPI::Result (*)(const Call& call);

// Where a request carries its instance handle.
struct HandleSite {
  enum Holder { kNone, kParam2Itself, kWordOfParam1, kWordOfParam2 };
  Holder holder = kNone;
  std::size_t offset = 0;  // of the word, in the record that holds it
  bool noted = true;       // noted for the alert text

  static constexpr HandleSite None() { return {}; }
  static constexpr HandleSite Param2Itself() { return {kParam2Itself, 0, true}; }
  static constexpr HandleSite WordOf(Param which, std::size_t offset) {
    return {which == Param::k1 ? kWordOfParam1 : kWordOfParam2, offset, true};
  }
  static constexpr HandleSite FirstWordOf(Param which) { return WordOf(which, ImporterAPI::kFirstWordHandleOffset); }
  // Read to find the instance, but not noted: the request creates the instance when it is missing.
  static constexpr HandleSite CreatedAt(Param which, std::size_t offset) {
    return {which == Param::k1 ? kWordOfParam1 : kWordOfParam2, offset, false};
  }
};

// What a request does when its handle site holds no instance.
enum class Missing {
  kAnswer,              // answers `ifMissing` and calls nothing
  kCreate,              // creates one, runs the handler and leaves it in the record
  kCreateKeepIfOpened,  // the same, but keeps the instance only when the handler answered 0
};

struct Route {
  ImporterAPI::Selector selector;
  HandleSite handle;
  Missing missing = Missing::kAnswer;
  ImporterAPI::Result ifMissing = ImporterAPI::kResultFailed;  // also the answer when the holding record is null
  Handler handler = nullptr;                                   // null: the request answers `answer`
  ImporterAPI::Result answer = ImporterAPI::kResultUnsupported;
};

// The plug-in's own table.
std::span<const Route> ImporterRoutes();

// Routes one request by its selector through `routes`, under the exception guard. A selector without a row
// answers 3. An exception may leave this function when the host's alert asks for it.
[[nodiscard]] ImporterAPI::Result DispatchSelector(std::span<const Route> routes, const BXT::ObjectPtr& module,
                                                   std::int32_t selector, void* hostParams, void* param1, void* param2);

// Adapters from a call to a typed handler: the record pointers are cast here, once.
namespace route {

template <typename Member>
struct MemberRecord;
template <typename Record>
struct MemberRecord<ImporterAPI::Result (ImporterARRIRAW::*)(Record&)> {
  using Type = Record;
};

// An instance handler of one record, taken from `which`. The instance sits in that record, so it is there.
template <auto Member, Param which>
ImporterAPI::Result OnInstance(const Call& call) {
  using Record = typename MemberRecord<decltype(Member)>::Type;
  return (call.instance->*Member)(*call.As<Record>(which));
}

template <typename Function>
struct FreeRecords;
template <typename Record>
struct FreeRecords<ImporterAPI::Result (*)(Record&)> {
  static ImporterAPI::Result Run(ImporterAPI::Result (*function)(Record&), const Call& call) {
    auto* record = call.As<Record>(Param::k1);
    return record != nullptr ? function(*record) : ImporterAPI::kResultFailed;
  }
};
template <typename Record1, typename Record2>
struct FreeRecords<ImporterAPI::Result (*)(Record1&, Record2&)> {
  static ImporterAPI::Result Run(ImporterAPI::Result (*function)(Record1&, Record2&), const Call& call) {
    auto* first = call.As<Record1>(Param::k1);
    auto* second = call.As<Record2>(Param::k2);
    return first != nullptr && second != nullptr ? function(*first, *second) : ImporterAPI::kResultFailed;
  }
};
template <typename Record1, typename Record2>
struct FreeRecords<ImporterAPI::Result (*)(const host::HostServices&, Record1&, Record2&)> {
  static ImporterAPI::Result Run(ImporterAPI::Result (*function)(const host::HostServices&, Record1&, Record2&),
                                 const Call& call) {
    auto* first = call.As<Record1>(Param::k1);
    auto* second = call.As<Record2>(Param::k2);
    if (first == nullptr || second == nullptr) return ImporterAPI::kResultFailed;
    return function(host::HostServices(call.hostParams), *first, *second);
  }
};

// A handler that needs no instance: its records in parameter order (param1, then param2), after the host's
// services when it takes them. A missing record answers 5.
template <auto Function>
ImporterAPI::Result Free(const Call& call) {
  return FreeRecords<decltype(Function)>::Run(Function, call);
}

}  // namespace route

}  // namespace ARRIRAW
