// The host's string type and its conversions. Host strings are UTF-16; narrow strings are UTF-8.
// Conversions are lossless both ways for well-formed text; an unpaired surrogate or a malformed UTF-8
// sequence becomes U+FFFD rather than being dropped silently.
#pragma once

#include <string>
#include <string_view>

namespace BXT {

using UTF16Char = char16_t;
using String = std::u16string;

// UTF-16 → UTF-8.
std::string MakeStdString(std::u16string_view text);
// UTF-8 → UTF-16.
String MakeString(std::string_view text);

// A host string from a zero-terminated UTF-16 text as it arrives in host records (null gives the empty string).
String MakeStringFromTerminated(const UTF16Char* text);

}  // namespace BXT
