// Narrow texts copied into fixed-size fields of host records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace ARRIRAW {

// Copies `text` with its terminating zero into a field of `size` bytes, cutting it on a UTF-8 character
// boundary when it is too long, so that the field always holds a whole, terminated text.
inline void CopyTerminated(char* field, std::size_t size, const std::string& text) {
  if (size == 0) return;
  std::size_t length = text.size();
  if (length + 1 > size) {
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace ARRIRAW
