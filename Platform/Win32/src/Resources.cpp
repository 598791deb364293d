// Resources of a module, served from the table that the build placed in the library's resource section.
// For a loaded module the table is read where the loader mapped it (the section headers, which are not mapped,
// come from the module's file); for a data file it is read from the file's mapping.
#include <windows.h>

#include <Win32/ResourceSection.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "DataFiles.h"
#include "ElfSection.h"
#include "LoadedImages.h"
#include "ResourceTable.h"

namespace {

// A table begins with the empty 32-byte entry of a .res file; anything else means the file on disk is not the
// one that was loaded, or the section is not ours.
bool StartsLikeTable(const std::uint8_t* bytes, std::uint64_t size) {
  static constexpr std::uint8_t kStart[8] = {0, 0, 0, 0, 32, 0, 0, 0};
  return size >= 32 && std::memcmp(bytes, kStart, sizeof kStart) == 0;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(const std::string& path) : mFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return mFd; }

 private:
  int mFd;
};

std::optional<Win32::ResourceTable> TableOfLoadedImage(const Win32::LoadedImage& image) {
  FileDescriptor file(image.mPath);
  struct stat status;
  if (file.Get() < 0 || fstat(file.Get(), &status) != 0) return std::nullopt;
  const Win32::ElfReader read = [&](std::uint64_t offset, std::size_t size, void* out) {
    return pread(file.Get(), out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  };
  const auto section =
      Win32::FindElfSection(read, static_cast<std::uint64_t>(status.st_size), Win32::kResourceSectionName);
  if (!section || !(section->mFlags & SHF_ALLOC) || section->mType != SHT_PROGBITS) return std::nullopt;
  // The table must lie inside one of the image's mapped segments.
  const std::uintptr_t begin = image.mBias + section->mAddress;
  for (const auto& [segmentBegin, segmentEnd] : image.mSegments) {
    if (begin >= segmentBegin && begin <= segmentEnd && section->mSize <= segmentEnd - begin) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(begin);
      if (!StartsLikeTable(bytes, section->mSize)) return std::nullopt;
      return Win32::ResourceTable{bytes, static_cast<std::size_t>(section->mSize)};
    }
  }
  return std::nullopt;
}

std::optional<Win32::ResourceTable> TableOfDataFile(const Win32::DataFile& file) {
  const Win32::ElfReader read = [&](std::uint64_t offset, std::size_t size, void* out) {
    if (offset > file.Size() || size > file.Size() - offset) return false;
    std::memcpy(out, file.Bytes() + offset, size);
    return true;
  };
  const auto section = Win32::FindElfSection(read, file.Size(), Win32::kResourceSectionName);
  if (!section || section->mType != SHT_PROGBITS) return std::nullopt;
  const std::uint8_t* bytes = file.Bytes() + section->mOffset;
  if (!StartsLikeTable(bytes, section->mSize)) return std::nullopt;
  return Win32::ResourceTable{bytes, static_cast<std::size_t>(section->mSize)};
}

// The module's table; null module means the program. Sets the error that FindResource answers.
std::optional<Win32::ResourceTable> TableOf(HMODULE module, DWORD& error) {
  std::optional<Win32::ResourceTable> table;
  if (Win32::IsDataFileHandle(module)) {
    // The mapping lives until FreeLibrary, as the resources of a data file do on Windows.
    const auto file = Win32::FindDataFile(module);
    if (!file) {
      error = ERROR_INVALID_HANDLE;
      return std::nullopt;
    }
    table = TableOfDataFile(*file);
  } else {
    const auto image = module == nullptr ? Win32::FindProgramImage()
                                         : Win32::FindImageByBase(reinterpret_cast<std::uintptr_t>(module));
    if (!image) {
      error = ERROR_INVALID_HANDLE;
      return std::nullopt;
    }
    table = TableOfLoadedImage(*image);
  }
  if (!table) error = ERROR_RESOURCE_DATA_NOT_FOUND;
  return table;
}

HRSRC Find(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<WORD> language) {
  if (type == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  const auto table = TableOf(module, error);
  const std::uint8_t* entry = nullptr;
  if (table) {
    entry = Win32::FindResourceEntry(*table, Win32::ResourceKey::From(type), Win32::ResourceKey::From(name), language,
                                     error);
  }
  if (entry == nullptr) SetLastError(error);
  return reinterpret_cast<HRSRC>(const_cast<std::uint8_t*>(entry));
}

const std::uint8_t* EntryOf(HRSRC resource) { return reinterpret_cast<const std::uint8_t*>(resource); }

}  // namespace

extern "C" HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return Find(module, type, name, std::nullopt);
}

extern "C" HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return Find(module, type, name, language);
}

extern "C" HGLOBAL LoadResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<std::uint8_t*>(Win32::ResourceEntryData(EntryOf(resource)));
}

extern "C" DWORD SizeofResource(HMODULE /*module*/, HRSRC resource) {
  if (resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return Win32::ResourceEntrySize(EntryOf(resource));
}

extern "C" LPVOID LockResource(HGLOBAL data) { return data; }
