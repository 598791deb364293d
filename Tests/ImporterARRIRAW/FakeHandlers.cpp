/*
 * Copies the plug-in's route table and swaps the handlers of the listed selectors for one
 * recording function, leaving the rest of each row alone. When the dispatcher reaches that
 * function, it logs the handler's name and instance in a single shared object, then answers or
 * throws as the behaviour set there says. Tests set the behaviour before dispatching and read the
 * log afterwards.
 */
#include "FakeHandlers.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <ImporterAPI/Packed.h>

using ImporterAPI::Result;

FakeHandlers& Fakes() {
  static FakeHandlers sFakes;
  return sFakes;
}

namespace {

// The handlers that the fakes stand for, by selector.
const std::map<std::int32_t, const char*> kFakedHandlers = {
    {ImporterAPI::kSelectorGetProperties, "GetPropertiesText"},
    {ImporterAPI::kSelectorGetClipInfo, "GetClipInfo"},
    {ImporterAPI::kSelectorSettingsDialog, "ShowSettingsDialog"},
    {ImporterAPI::kSelectorOpenFile, "OpenFile"},
    {ImporterAPI::kSelectorGetFrameSize, "GetFrameSize"},
    {ImporterAPI::kSelectorCreateAsyncImporter, "CreateAsyncImporter"},
    {ImporterAPI::kSelectorImportImage, "ImportImage"},
    {ImporterAPI::kSelectorCopyClip, "CopyClip"},
    {ImporterAPI::kSelectorGetTimecode, "GetTimecode"},
    {ImporterAPI::kSelectorGetCopyDestinationPath, "GetCopyDestinationPath"},
    {ImporterAPI::kSelectorGetContentState, "GetContentState"},
    {ImporterAPI::kSelectorGetFileNames, "GetFileNames"},
    {ImporterAPI::kSelectorGetDefaultSettings, "GetDefaultSettingsForFile"},
};

Result Record(const ARRIRAW::Call& call) {
  // The lookup finds a name because this function is installed only for selectors in the map.
  std::string name = kFakedHandlers.at(call.selector);
  // An open whose record held no instance runs on one the dispatcher has just made: create-and-open.
  if (call.selector == ImporterAPI::kSelectorOpenFile &&
      ImporterAPI::ReadAt<std::uint64_t>(call.param2, offsetof(ImporterAPI::OpenFileRec, instance)) == 0) {
    name = "CreateAndOpenFile";
  }
  // Logged before the behaviour is applied, so a call that throws is counted too.
  Fakes().calls.push_back({name, call.instance});
  switch (Fakes().behaviour) {
    case FakeBehaviour::kThrowStd: throw std::runtime_error("boom");
    case FakeBehaviour::kThrowOther: throw 42;
    case FakeBehaviour::kSucceed: return ImporterAPI::kResultNoError;
    case FakeBehaviour::kReturn: break;
  }
  return FakeAnswer(call.selector);
}

std::vector<ARRIRAW::Route> MakeFakeRoutes() {
  const auto own = ARRIRAW::ImporterRoutes();
  std::vector<ARRIRAW::Route> routes(own.begin(), own.end());
  for (ARRIRAW::Route& route : routes) {
    if (kFakedHandlers.count(route.selector) != 0) route.handler = &Record;
  }
  return routes;
}

}  // namespace

std::span<const ARRIRAW::Route> FakeRoutes() {
  // Built on the first call and kept until the program ends, so the returned span stays valid.
  static const std::vector<ARRIRAW::Route> sRoutes = MakeFakeRoutes();
  return sRoutes;
}
