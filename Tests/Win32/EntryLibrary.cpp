// A library whose entry point reports each call to the probe, loaded and unloaded by the test.
#include <windows.h>

#include "EntryProbe.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) RecordEntryCall(instance, reason);
  return TRUE;
}

// An address inside the library, for the test to find the library's module handle from.
extern "C" int EntryLibraryAnchor() { return 42; }

#if !defined(_WIN32)
#include <Win32/DllEntry.h>
WIN32_DLL_ENTRY(DllMain)
#endif
