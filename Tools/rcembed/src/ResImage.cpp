/*
 * Turns a list of resources into the bytes of a .res image. The list is sorted by type, name and
 * language, neighbours are checked for duplicates, and each resource is then appended as one entry
 * through small little-endian helpers. Each entry begins and ends on a multiple of four bytes,
 * which the padding of the next entry depends on.
 */
#include "ResImage.h"

#include <algorithm>
#include <string>

#include "ScriptError.h"

namespace rcembed {

int CompareIds(const ResourceId& a, const ResourceId& b) {
  if (a.mIsNumber != b.mIsNumber) return a.mIsNumber ? 1 : -1;
  if (a.mIsNumber) return a.mNumber < b.mNumber ? -1 : (a.mNumber > b.mNumber ? 1 : 0);
  return a.mName.compare(b.mName) < 0 ? -1 : (a.mName == b.mName ? 0 : 1);
}

namespace {

// MOVEABLE | PURE | DISCARDABLE: what windres records for raw data resources.
constexpr std::uint16_t kMemoryFlags = 0x1030;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutId(std::vector<std::uint8_t>& out, const ResourceId& id) {
  // The leading 0xFFFF tells a reader that a number follows; a text has no such mark and ends with
  // a zero unit instead.
  if (id.mIsNumber) {
    PutU16(out, 0xFFFF);
    PutU16(out, id.mNumber);
  } else {
    for (const char16_t c : id.mName) PutU16(out, c);
    PutU16(out, 0);
  }
}

void PadTo4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void PutEntry(std::vector<std::uint8_t>& out, const ResourceId& type, const ResourceId& name, std::uint16_t memoryFlags,
              std::uint16_t language, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> ids;
  PutId(ids, type);
  PutId(ids, name);
  PadTo4(ids);
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  // Counts the two size fields, the padded ids and the 16 bytes of fixed fields below. With type
  // 10 and name AB the ids take 4 + 6 bytes, padded to 12, so the header size is 36.
  PutU32(out, static_cast<std::uint32_t>(8 + ids.size() + 16));
  out.insert(out.end(), ids.begin(), ids.end());
  PutU32(out, 0);  // data version
  PutU16(out, memoryFlags);
  PutU16(out, language);
  PutU32(out, 0);  // version
  PutU32(out, 0);  // characteristics
  out.insert(out.end(), data.begin(), data.end());
  PadTo4(out);
}

}  // namespace

std::vector<std::uint8_t> MakeResImage(std::vector<Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (const int c = CompareIds(a.mType, b.mType); c != 0) return c < 0;
    if (const int c = CompareIds(a.mName, b.mName); c != 0) return c < 0;
    return a.mLanguage < b.mLanguage;
  });
  for (std::size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (CompareIds(a.mType, b.mType) == 0 && CompareIds(a.mName, b.mName) == 0 && a.mLanguage == b.mLanguage) {
      throw ScriptError(std::max(a.mLine, b.mLine), "duplicate resource (same type, name and language as line " +
                                                        std::to_string(std::min(a.mLine, b.mLine)) + ")");
    }
  }
  std::vector<std::uint8_t> out;
  PutEntry(out, ResourceId::Number(0), ResourceId::Number(0), 0, 0, {});  // the empty entry that opens a .res file
  for (const Resource& r : resources) PutEntry(out, r.mType, r.mName, kMemoryFlags, r.mLanguage, r.mData);
  return out;
}

}  // namespace rcembed
