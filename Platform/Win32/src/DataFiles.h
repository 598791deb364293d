// Libraries opened as data files (LoadLibraryExW with LOAD_LIBRARY_AS_DATAFILE): the file is mapped for reading
// and none of its code runs. As on Windows, the handle is the mapping's address with the lowest bit set, which
// tells it apart from the handle of a loaded module (always page aligned).
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Win32 {

class DataFile {
 public:
  // Maps an ELF64 file; null with the Windows error in `error` when the file cannot be read or is no library.
  static std::shared_ptr<DataFile> Open(const std::string& path, DWORD& error);
  ~DataFile();

  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  const std::uint8_t* Bytes() const { return mBytes; }
  std::uint64_t Size() const { return mSize; }
  const std::string& Path() const { return mPath; }

 private:
  DataFile(const std::uint8_t* bytes, std::uint64_t size, std::string path)
      : mBytes(bytes), mSize(size), mPath(std::move(path)) {}

  const std::uint8_t* mBytes;
  std::uint64_t mSize;
  std::string mPath;
};

inline bool IsDataFileHandle(HMODULE module) { return (reinterpret_cast<std::uintptr_t>(module) & 1u) != 0; }

HMODULE RegisterDataFile(std::shared_ptr<DataFile> file);
// Null when the handle names no open data file.
std::shared_ptr<DataFile> FindDataFile(HMODULE module);
bool ReleaseDataFile(HMODULE module);

}  // namespace Win32
