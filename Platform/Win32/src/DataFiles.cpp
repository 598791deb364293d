/*
 * Maps a file read-only, checks that it is ELF64 and keeps the mapping alive through shared
 * ownership. Open makes the object, RegisterDataFile enters it in a mutex-guarded table under its
 * handle, and FindDataFile hands out further owners. ReleaseDataFile drops only the table's share,
 * so a caller that still holds the file keeps its bytes until it lets go.
 */
#include "DataFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "ElfSection.h"

namespace Win32 {
namespace {

std::mutex sMutex;
std::map<std::uintptr_t, std::shared_ptr<DataFile>> sOpen;

}  // namespace

std::shared_ptr<DataFile> DataFile::Open(const std::string& path, DWORD& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  struct stat status;
  void* map = MAP_FAILED;
  // An empty file or a directory is not mapped; map stays MAP_FAILED and the result is
  // ERROR_BAD_EXE_FORMAT.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    map = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (map == MAP_FAILED) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(map);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // From here the object owns the mapping, so the error return below unmaps it as well.
  std::shared_ptr<DataFile> file(new DataFile(bytes, size, path));
  const ElfReader read = [&](std::uint64_t offset, std::size_t n, void* out) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(out, bytes + offset, n);
    return true;
  };
  if (!IsElf64(read)) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  return file;
}

DataFile::~DataFile() { munmap(const_cast<std::uint8_t*>(mBytes), static_cast<std::size_t>(mSize)); }

HMODULE RegisterDataFile(std::shared_ptr<DataFile> file) {
  const std::uintptr_t handle = reinterpret_cast<std::uintptr_t>(file->Bytes()) | 1u;
  std::lock_guard lock(sMutex);
  sOpen.emplace(handle, std::move(file));
  return reinterpret_cast<HMODULE>(handle);
}

std::shared_ptr<DataFile> FindDataFile(HMODULE module) {
  std::lock_guard lock(sMutex);
  const auto it = sOpen.find(reinterpret_cast<std::uintptr_t>(module));
  return it == sOpen.end() ? nullptr : it->second;
}

bool ReleaseDataFile(HMODULE module) {
  // Locals are destroyed in reverse order, so this must be declared before the lock to outlive it.
  std::shared_ptr<DataFile> file;  // unmapped outside the lock
  std::lock_guard lock(sMutex);
  const auto it = sOpen.find(reinterpret_cast<std::uintptr_t>(module));
  if (it == sOpen.end()) return false;
  file = std::move(it->second);
  sOpen.erase(it);
  return true;
}

}  // namespace Win32
