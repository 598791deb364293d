// Module handles on top of the dynamic loader. A module handle is the address where the image begins, as on
// Windows; the dlopen handles behind the modules that LoadLibraryW loaded are kept in a table, one entry per
// module with the number of loads not yet freed.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "DataFiles.h"
#include "LoadedImages.h"
#include "Utf.h"

namespace {

struct Loaded {
  void* mHandle = nullptr;
  int mCount = 0;
};

std::mutex sMutex;
std::map<std::uintptr_t, Loaded> sLoaded;

std::string PathFrom(LPCWSTR path) {
  std::u16string_view wide(path);
  std::string utf8 = Win32::ToUtf8(wide);
  // A path with a folder in it is made absolute now, so that the loader records (and GetModuleFileNameW later
  // answers) the file that was meant, whatever the working directory becomes.
  if (utf8.find('/') != std::string::npos) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(utf8, error);
    if (!error) utf8 = absolute.lexically_normal().string();
  }
  return utf8;
}

std::uintptr_t BaseOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr) return 0;
  return Win32::BaseOfAddress(map->l_ld);
}

// Records one more load of the module behind `handle` (a dlopen reference that FreeLibrary gives back).
HMODULE Remember(void* handle) {
  const std::uintptr_t base = BaseOfHandle(handle);
  if (base == 0) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(sMutex);
  Loaded& loaded = sLoaded[base];
  loaded.mHandle = handle;
  ++loaded.mCount;
  return reinterpret_cast<HMODULE>(base);
}

std::optional<Win32::LoadedImage> ImageOf(HMODULE module) {
  return module == nullptr ? Win32::FindProgramImage()
                           : Win32::FindImageByBase(reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

extern "C" HMODULE LoadLibraryW(LPCWSTR path) { return LoadLibraryExW(path, nullptr, 0); }

extern "C" HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) {
  if (path == nullptr || reserved != nullptr || (flags & ~DWORD{LOAD_LIBRARY_AS_DATAFILE}) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string file = PathFrom(path);
  if (flags & LOAD_LIBRARY_AS_DATAFILE) {
    DWORD error = ERROR_SUCCESS;
    auto dataFile = Win32::DataFile::Open(file, error);
    if (!dataFile) {
      SetLastError(error);
      return nullptr;
    }
    return Win32::RegisterDataFile(std::move(dataFile));
  }
  // Loaded outside the lock: the library's constructors (its DllMain among them) may call back in here.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Remember(handle);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  if (Win32::IsDataFileHandle(module)) {
    if (Win32::ReleaseDataFile(module)) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  void* handle = nullptr;
  {
    std::lock_guard lock(sMutex);
    const auto it = sLoaded.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == sLoaded.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    handle = it->second.mHandle;
    if (--it->second.mCount == 0) sLoaded.erase(it);
  }
  // Unloaded outside the lock, for the same reason as the load.
  dlclose(handle);
  return TRUE;
}

extern "C" BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  std::optional<Win32::LoadedImage> image;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    const std::uintptr_t base = Win32::BaseOfAddress(moduleNameOrAddress);
    if (base != 0) image = Win32::FindImageByBase(base);
  } else if (moduleNameOrAddress == nullptr) {
    image = Win32::FindProgramImage();
  } else {
    image = Win32::FindImageByName(Win32::ToUtf8(moduleNameOrAddress));
  }
  if (!image) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = reinterpret_cast<HMODULE>(image->mBase);
  const auto program = Win32::FindProgramImage();
  const bool isProgram = program && program->mBase == image->mBase;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !isProgram) {
    // As on Windows, the module then stays loaded until a matching FreeLibrary.
    if (void* handle = dlopen(image->mPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) Remember(handle);
  }
  return TRUE;
}

extern "C" void* GetProcAddress(HMODULE module, const char* name) {
  if (name == nullptr || IS_INTRESOURCE(name) || Win32::IsDataFileHandle(module)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = nullptr;
  bool borrowed = false;
  if (module == nullptr) {
    handle = dlopen(nullptr, RTLD_NOW);
    borrowed = true;
  } else {
    {
      std::lock_guard lock(sMutex);
      const auto it = sLoaded.find(reinterpret_cast<std::uintptr_t>(module));
      if (it != sLoaded.end()) handle = it->second.mHandle;
    }
    if (handle == nullptr) {
      // A module that the loader brought in by itself (a dependency, or the caller's own library).
      const auto image = ImageOf(module);
      if (image) handle = dlopen(image->mPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
      borrowed = handle != nullptr;
    }
  }
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(handle, name);
  if (borrowed) dlclose(handle);
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  const auto image = Win32::IsDataFileHandle(module) ? std::nullopt : ImageOf(module);
  if (!image || image->mPath.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  const std::u16string path = Win32::ToUtf16(image->mPath);
  if (size == 0 || buffer == nullptr) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Like Windows: a path that does not fit is cut to the buffer, terminated, and the full size is answered.
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::copy_n(path.begin(), copied, buffer);
  buffer[copied] = u'\0';
  if (copied < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return static_cast<DWORD>(copied);
}
