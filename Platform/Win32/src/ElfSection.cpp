/*
 * Searches the section header table of an ELF64 file through a reader that the caller supplies, so
 * it does not depend on where the bytes come from. FindElfSection checks the file header, settles
 * the section count and the name table, then compares names in table order and returns the first
 * match. Headers are copied into local structs, so the source needs no alignment.
 */
#include "ElfSection.h"

#include <elf.h>

#include <cstring>
#include <vector>

namespace Win32 {
namespace {

// Whether [offset, offset + size) lies within [0, limit), without overflow.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t limit) {
  // Testing offset first keeps limit - offset from wrapping. Offset 10, size 2^64 - 5 and limit
  // 100 fail because the size exceeds 90, although the plain sum would wrap to 5.
  return offset <= limit && size <= limit - offset;
}

}  // namespace

bool IsElf64(const ElfReader& read) {
  unsigned char ident[EI_NIDENT];
  return read(0, sizeof ident, ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_CLASS] == ELFCLASS64 &&
         ident[EI_DATA] == ELFDATA2LSB;
}

std::optional<ElfSection> FindElfSection(const ElfReader& read, std::uint64_t fileSize, std::string_view name) {
  Elf64_Ehdr header;
  if (!Within(0, sizeof header, fileSize) || !IsElf64(read) || !read(0, sizeof header, &header)) return std::nullopt;
  // e_shentsize is the stride between headers and may exceed the struct. Refusing smaller values
  // also keeps the division below from dividing by zero.
  if (header.e_shoff == 0 || header.e_shentsize < sizeof(Elf64_Shdr)) return std::nullopt;

  auto sectionHeader = [&](std::uint64_t index, Elf64_Shdr& out) {
    const std::uint64_t offset = header.e_shoff + index * header.e_shentsize;
    return Within(offset, sizeof out, fileSize) && read(offset, sizeof out, &out);
  };
  // Files with very many sections keep the count and the name-table index in the first section header.
  std::uint64_t count = header.e_shnum;
  std::uint64_t namesIndex = header.e_shstrndx;
  if (count == 0 || namesIndex == SHN_XINDEX) {
    Elf64_Shdr first;
    if (!sectionHeader(0, first)) return std::nullopt;
    if (count == 0) count = first.sh_size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
  }
  // The division bounds count first, so that count * e_shentsize cannot overflow in the range
  // check.
  if (count > fileSize / header.e_shentsize || !Within(header.e_shoff, count * header.e_shentsize, fileSize) ||
      namesIndex >= count) {
    return std::nullopt;
  }
  Elf64_Shdr names;
  if (!sectionHeader(namesIndex, names) || names.sh_type == SHT_NOBITS ||
      !Within(names.sh_offset, names.sh_size, fileSize)) {
    return std::nullopt;
  }
  // One byte more than the name, for the terminator: a search for ".text" reads 6 bytes and
  // rejects ".text1" on the last one.
  std::vector<char> candidate(name.size() + 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    Elf64_Shdr section;
    if (!sectionHeader(i, section)) return std::nullopt;
    // The name, with its terminating zero, must lie inside the name table.
    if (!Within(section.sh_name, candidate.size(), names.sh_size) ||
        !read(names.sh_offset + section.sh_name, candidate.size(), candidate.data())) {
      continue;
    }
    if (std::memcmp(candidate.data(), name.data(), name.size()) != 0 || candidate[name.size()] != '\0') continue;
    // A SHT_NOBITS section occupies no bytes in the file, so its range is not checked.
    if (section.sh_type != SHT_NOBITS && !Within(section.sh_offset, section.sh_size, fileSize)) return std::nullopt;
    return ElfSection{section.sh_offset, section.sh_addr, section.sh_size, section.sh_type, section.sh_flags};
  }
  return std::nullopt;
}

}  // namespace Win32
