#include "ResourceTable.h"

#include <cstring>

namespace Win32 {
namespace {

// Windows folds case with a table of its own; this covers the Latin letters that resource names are made of.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

std::uint32_t Read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint16_t Read16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct Entry {
  const std::uint8_t* mStart = nullptr;
  bool mTypeIsNumber = true;
  WORD mTypeNumber = 0;
  const std::uint8_t* mTypeName = nullptr;  // UTF-16 units, zero-terminated within the header
  bool mNameIsNumber = true;
  WORD mNameNumber = 0;
  const std::uint8_t* mNameName = nullptr;
  WORD mLanguage = 0;
};

// Reads a type or name at `p`, which must lie before `end`; advances `p` past it. False when it overruns.
bool ReadId(const std::uint8_t*& p, const std::uint8_t* end, bool& isNumber, WORD& number, const std::uint8_t*& name) {
  if (end - p < 2) return false;
  if (Read16(p) == 0xFFFF) {
    if (end - p < 4) return false;
    isNumber = true;
    number = Read16(p + 2);
    p += 4;
    return true;
  }
  isNumber = false;
  name = p;
  while (end - p >= 2) {
    const std::uint16_t unit = Read16(p);
    p += 2;
    if (unit == 0) return true;
  }
  return false;
}

bool Matches(const ResourceKey& key, bool isNumber, WORD number, const std::uint8_t* name) {
  if (key.mIsNumber) return isNumber && number == key.mNumber;
  if (isNumber) return false;
  for (const char16_t c : key.mUpperName) {
    const char16_t unit = Read16(name);
    if (unit == 0 || Upper(unit) != c) return false;
    name += 2;
  }
  return Read16(name) == 0;
}

// Calls `visit` with each well-formed entry until it answers true or the table ends.
template <typename Visit>
void ForEachEntry(const ResourceTable& table, Visit&& visit) {
  std::size_t pos = 0;
  while (table.mSize - pos >= 8) {
    const std::uint8_t* start = table.mBytes + pos;
    const std::uint32_t dataSize = Read32(start);
    const std::uint32_t headerSize = Read32(start + 4);
    if (dataSize == 0 && headerSize == 0) {  // padding between the tables of two scripts
      pos += 4;
      continue;
    }
    // 8 for the sizes, at least 4 each for type and name, 16 for the fixed fields after them.
    if (headerSize < 32 || headerSize > table.mSize - pos || dataSize > table.mSize - pos - headerSize) return;
    const std::uint8_t* headerEnd = start + headerSize;
    Entry entry;
    entry.mStart = start;
    const std::uint8_t* p = start + 8;
    if (!ReadId(p, headerEnd, entry.mTypeIsNumber, entry.mTypeNumber, entry.mTypeName) ||
        !ReadId(p, headerEnd, entry.mNameIsNumber, entry.mNameNumber, entry.mNameName)) {
      return;
    }
    const std::size_t fixed = (static_cast<std::size_t>(p - start) + 3) & ~std::size_t{3};
    if (fixed + 16 > headerSize) return;
    entry.mLanguage = Read16(start + fixed + 6);
    // The empty entry that opens each table holds nothing.
    const bool empty = entry.mTypeIsNumber && entry.mTypeNumber == 0 && dataSize == 0;
    if (!empty && visit(entry)) return;
    const std::size_t next = (pos + headerSize + dataSize + 3) & ~std::size_t{3};
    if (next <= pos) return;
    pos = next;
  }
}

}  // namespace

ResourceKey ResourceKey::From(LPCWSTR id) {
  ResourceKey key;
  if (IS_INTRESOURCE(id)) {
    key.mNumber = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(id));
    return key;
  }
  if (id[0] == u'#') {
    std::uint32_t number = 0;
    const char16_t* p = id + 1;
    while (*p >= u'0' && *p <= u'9' && number <= 0xFFFF) number = number * 10 + (*p++ - u'0');
    if (*p == u'\0' && p != id + 1 && number <= 0xFFFF) {
      key.mNumber = static_cast<WORD>(number);
      return key;
    }
  }
  key.mIsNumber = false;
  for (const char16_t* p = id; *p; ++p) key.mUpperName.push_back(Upper(*p));
  return key;
}

const std::uint8_t* FindResourceEntry(const ResourceTable& table, const ResourceKey& type, const ResourceKey& name,
                                      std::optional<WORD> language, DWORD& error) {
  // Preference order of languages: the best one found so far has the lowest rank.
  constexpr WORD kUsEnglish = 0x0409;
  auto rank = [&](WORD candidate) {
    if (language) {
      if (candidate == *language) return 0;
      if (candidate == (*language & 0x3FF)) return 1;
      if (candidate == 0) return 2;
      return candidate == kUsEnglish ? 3 : 4;
    }
    if (candidate == 0) return 0;
    return candidate == kUsEnglish ? 1 : 2;
  };
  bool typeSeen = false;
  const std::uint8_t* best = nullptr;
  int bestRank = 100;
  ForEachEntry(table, [&](const Entry& e) {
    if (!Matches(type, e.mTypeIsNumber, e.mTypeNumber, e.mTypeName)) return false;
    typeSeen = true;
    if (!Matches(name, e.mNameIsNumber, e.mNameNumber, e.mNameName)) return false;
    const int r = rank(e.mLanguage);
    if (r < bestRank) {
      best = e.mStart;
      bestRank = r;
    }
    return bestRank == 0;
  });
  if (best == nullptr) error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return best;
}

DWORD ResourceEntrySize(const std::uint8_t* entry) { return Read32(entry); }

const std::uint8_t* ResourceEntryData(const std::uint8_t* entry) { return entry + Read32(entry + 4); }

}  // namespace Win32
