// Wide texts for the Windows API from ASCII literals: WCHAR is char16_t in the stand-in and wchar_t on Windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

using WideString = std::basic_string<WCHAR>;

inline WideString Wide(std::string_view ascii) { return WideString(ascii.begin(), ascii.end()); }
