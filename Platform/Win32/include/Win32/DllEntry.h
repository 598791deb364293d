// The load notification that the Windows loader gives a library, for systems that are not Windows.
//
// A library includes this header once, in the file that defines its entry point, and names the entry point:
//
//   extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
//   ...
//   #include <Win32/DllEntry.h>
//   WIN32_DLL_ENTRY(DllMain)
//
// The macro defines a static object that calls DllMain(module, DLL_PROCESS_ATTACH, nullptr) when the library is
// loaded and DllMain(module, DLL_PROCESS_DETACH, nullptr) when it is unloaded (dlclose or process exit), with
// the library's own module handle. Put it after the statics that DllMain uses, in the same file: statics of one
// file are constructed in order and destroyed in reverse, so they are alive on attach and still alive on detach.
// Thread notifications are not given, and a FALSE result from the attach does not stop the load.
// On Windows the loader does this itself and the macro expands to nothing.
#pragma once

#if defined(_WIN32)

#define WIN32_DLL_ENTRY(entry)

#else

#include <windows.h>

namespace Win32::Detail {

// Calls an entry point for the library that contains the address of `anchor`; `anchor` must lie in the library
// that expands WIN32_DLL_ENTRY, so this stays an inline function of that library.
class DllEntryNotifier {
 public:
  using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

  DllEntryNotifier(Entry entry, const void* anchor) : mEntry(entry) {
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(anchor), &mModule);
    mEntry(mModule, DLL_PROCESS_ATTACH, nullptr);
  }
  ~DllEntryNotifier() { mEntry(mModule, DLL_PROCESS_DETACH, nullptr); }

  DllEntryNotifier(const DllEntryNotifier&) = delete;
  DllEntryNotifier& operator=(const DllEntryNotifier&) = delete;

 private:
  Entry mEntry;
  HMODULE mModule = nullptr;
};

}  // namespace Win32::Detail

// The anchor is an object of the anonymous namespace, so its address is in the including library.
#define WIN32_DLL_ENTRY(entry)                                                             \
  namespace {                                                                              \
  const char sWin32DllEntryAnchor = 0;                                                     \
  const ::Win32::Detail::DllEntryNotifier sWin32DllEntry(&(entry), &sWin32DllEntryAnchor); \
  }

#endif
