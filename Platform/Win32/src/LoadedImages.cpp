/*
 * Looks up mapped images by walking the dynamic loader's list afresh on each call, with nothing
 * cached. The Find functions pass Search a test; Search turns each image into a LoadedImage with
 * Describe and stops at the first that passes. The result is a copy and does not keep the image
 * loaded. BaseOfAddress asks dladdr instead, and its answer can be passed to FindImageByBase.
 */
#include "LoadedImages.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <functional>

namespace Win32 {
namespace {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The loader's l_map_start: the page that holds the lowest loaded segment.
LoadedImage Describe(const dl_phdr_info& info, bool isProgram) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  LoadedImage image;
  image.mBias = info.dlpi_addr;
  std::uintptr_t lowest = UINTPTR_MAX;
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t begin = info.dlpi_addr + ph.p_vaddr;
    // p_memsz also covers the zero-filled tail that the file does not store, such as .bss.
    image.mSegments.emplace_back(begin, begin + ph.p_memsz);
    if (ph.p_vaddr < lowest) lowest = ph.p_vaddr;
  }
  // With 4096-byte pages, a bias of 0x7f0000000000 and a lowest p_vaddr of 0x1234 give
  // 0x7f0000001000. Without a PT_LOAD segment the base is 0, and Search passes over the image.
  image.mBase = lowest == UINTPTR_MAX ? 0 : info.dlpi_addr + (lowest & ~(page - 1));
  // The loader reports the program with an empty name, so its path comes from /proc.
  image.mPath = isProgram ? ProgramPath() : std::string(info.dlpi_name ? info.dlpi_name : "");
  return image;
}

// Calls `match` for each image, the program first, until it answers true.
std::optional<LoadedImage> Search(const std::function<bool(const LoadedImage&)>& match) {
  struct State {
    const std::function<bool(const LoadedImage&)>* mMatch;
    std::optional<LoadedImage> mFound;
    bool mFirst = true;
  } state{&match, std::nullopt};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        State& s = *static_cast<State*>(data);
        const bool isProgram = s.mFirst;
        s.mFirst = false;
        LoadedImage image = Describe(*info, isProgram);
        // Returning 0 goes on to the next image; 1 ends the walk.
        if (image.mBase == 0 || !(*s.mMatch)(image)) return 0;
        s.mFound = std::move(image);
        return 1;
      },
      &state);
  return state.mFound;
}

}  // namespace

std::optional<LoadedImage> FindProgramImage() {
  return Search([](const LoadedImage&) { return true; });
}

std::optional<LoadedImage> FindImageByBase(std::uintptr_t base) {
  return Search([base](const LoadedImage& image) { return image.mBase == base; });
}

std::optional<LoadedImage> FindImageByName(std::string_view name) {
  const bool isPath = name.find('/') != std::string_view::npos;
  return Search([&](const LoadedImage& image) {
    // Without this, an empty name would match an image that has no path.
    if (image.mPath.empty()) return false;
    if (isPath) return image.mPath == name;
    const auto slash = image.mPath.rfind('/');
    // For "/usr/lib/libm.so.6" the last slash is at 8, so "libm.so.6" is compared; a path without
    // a slash is compared whole.
    return std::string_view(image.mPath).substr(slash == std::string::npos ? 0 : slash + 1) == name;
  });
}

std::uintptr_t BaseOfAddress(const void* address) {
  Dl_info info;
  // dladdr answers 0 when no loaded image holds the address.
  if (dladdr(address, &info) == 0) return 0;
  return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

}  // namespace Win32
