// Finds a named section in an ELF64 little-endian file, reading only the headers it needs. Every offset and size
// is checked against the file's size: a damaged or foreign file gives no section rather than a wild read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace Win32 {

struct ElfSection {
  std::uint64_t mOffset = 0;   // in the file
  std::uint64_t mAddress = 0;  // in the image, before relocation
  std::uint64_t mSize = 0;
  std::uint32_t mType = 0;
  std::uint64_t mFlags = 0;
};

// Reads `size` bytes at `offset`; false when the bytes are not there.
using ElfReader = std::function<bool(std::uint64_t offset, std::size_t size, void* out)>;

// Whether the first bytes are those of an ELF64 little-endian file.
bool IsElf64(const ElfReader& read);

// `fileSize` bounds every read; the returned section's file bytes lie within it unless it is SHT_NOBITS.
std::optional<ElfSection> FindElfSection(const ElfReader& read, std::uint64_t fileSize, std::string_view name);

}  // namespace Win32
