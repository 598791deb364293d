// "Osprane StringSuite", version 1: host strings, each held in a 16-byte entry that the host fills.
#pragma once

#include <cstdint>

#include "ImporterAPI/SelectorRecords.h"

namespace ImporterAPI {

struct StringSuite1 {
  // 0: releases the string an entry holds and empties the entry.
  std::int32_t (*DisposeString)(HostStringEntry* entry);
  // 1: a host string from zero-terminated UTF-8 text.
  std::int32_t (*AllocateFromUTF8)(const char* text, HostStringEntry* entry);
  // 2: the string's UTF-16 text into `buffer` of `*length` units with its zero; `*length` receives the
  // units needed (zero included), and nothing is copied when the buffer is too small.
  std::int32_t (*CopyToUTF16String)(const HostStringEntry* entry, char16_t* buffer, std::int32_t* length);
  // 3: a host string from zero-terminated UTF-16 text.
  std::int32_t (*AllocateFromUTF16)(const char16_t* text, HostStringEntry* entry);
};

}  // namespace ImporterAPI
