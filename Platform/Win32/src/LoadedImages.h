// The images that the dynamic loader has mapped into the process, found by module handle or by name.
// A module handle is the address at which the image's first mapping begins (dladdr's dli_fbase).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Win32 {

struct LoadedImage {
  std::uintptr_t mBase = 0;  // the module handle
  std::uintptr_t mBias = 0;  // added to the file's addresses to give those in memory
  std::string mPath;         // the image's file
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> mSegments;  // mapped ranges [begin, end) in memory
};

// The program itself.
std::optional<LoadedImage> FindProgramImage();
std::optional<LoadedImage> FindImageByBase(std::uintptr_t base);
// By file name (the last component compared) or by full path.
std::optional<LoadedImage> FindImageByName(std::string_view name);
// The module handle of the image that holds `address`, or 0.
std::uintptr_t BaseOfAddress(const void* address);

}  // namespace Win32
