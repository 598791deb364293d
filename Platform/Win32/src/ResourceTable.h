// Lookup in a resource table laid out as a .res file (see <Win32/ResourceSection.h>). Entries are read with
// every size checked against the table, so a damaged table ends the search instead of reading past it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Win32 {

// A type or name as the caller gives it: MAKEINTRESOURCEW(n), "#n" (a number as on Windows) or a text, which
// is compared without regard to case.
struct ResourceKey {
  bool mIsNumber = true;
  WORD mNumber = 0;
  std::u16string mUpperName;

  static ResourceKey From(LPCWSTR id);
};

struct ResourceTable {
  const std::uint8_t* mBytes = nullptr;
  std::size_t mSize = 0;
};

// The entry's address (the HRSRC), or null with ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND
// in `error`. Without a language the neutral one is preferred, then US English, then whichever comes first; with
// one, that language, then its primary language, then neutral, then whichever comes first.
const std::uint8_t* FindResourceEntry(const ResourceTable& table, const ResourceKey& type, const ResourceKey& name,
                                      std::optional<WORD> language, DWORD& error);

// For an entry that FindResourceEntry returned.
DWORD ResourceEntrySize(const std::uint8_t* entry);
const std::uint8_t* ResourceEntryData(const std::uint8_t* entry);

}  // namespace Win32
