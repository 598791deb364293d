// One resource as a resource script declares it: type, name, language and the bytes it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rcembed {

// A resource type or name: a 16-bit number or a text. Texts are kept upper case, as the resource compiler
// stores them, so that lookups can ignore case.
struct ResourceId {
  bool mIsNumber = true;
  std::uint16_t mNumber = 0;
  std::u16string mName;

  static ResourceId Number(std::uint16_t number) { return ResourceId{true, number, {}}; }
  static ResourceId Name(std::u16string name) { return ResourceId{false, 0, std::move(name)}; }
};

// The order windres gives its tables: names before numbers, names by their UTF-16 code units, numbers by value.
int CompareIds(const ResourceId& a, const ResourceId& b);

struct Resource {
  ResourceId mType;
  ResourceId mName;
  std::uint16_t mLanguage = 0;
  std::vector<std::uint8_t> mData;
  int mLine = 0;  // where the script declares it, for messages
};

}  // namespace rcembed
