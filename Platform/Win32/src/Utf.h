// UTF-16 paths of the Windows API ↔ UTF-8 paths of the file system. Lossless for well-formed text; an unpaired
// surrogate or a malformed UTF-8 sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace Win32 {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace Win32
