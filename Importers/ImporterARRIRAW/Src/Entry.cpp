// The library's entry points: the load notification and the one export through which the host drives it.
#include <windows.h>

#include <cstdint>

#include <BXTFoundation/Module.h>
#include <BXTFoundation/Object.h>

#include "Discard.h"
#include "Dispatch.h"

#if defined(_WIN32)
#define ARRIRAW_EXPORT __declspec(dllexport)
#else
#define ARRIRAW_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The library's module object in the host's foundation library, from process attach until unload.
BXT::ObjectPtr sModule;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The library works without its module object; nothing in the dispatch depends on it.
    ARRIRAW::IgnoreHostResult(BXT::Module::Create(instance, sModule));
  }
  return TRUE;
}

#if !defined(_WIN32)
#include <Win32/DllEntry.h>
WIN32_DLL_ENTRY(DllMain)
#endif

// Every request passes the exception guard. An exception still leaves this function when the host's alert
// asks for it to be thrown on: the host then catches it itself.
extern "C" ARRIRAW_EXPORT std::int32_t WINAPI xImportEntry(std::int32_t selector, void* hostParams, void* param1,
                                                           void* param2) {
  return ARRIRAW::DispatchSelector(ARRIRAW::ImporterRoutes(), sModule, selector, hostParams, param1, param2);
}
