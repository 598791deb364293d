// Where the entry library's DllMain reports its calls: a library of its own that both the test and the entry
// library link, so the records survive the entry library's unload.
#pragma once

#include <cstdint>

extern "C" {
void RecordEntryCall(void* module, std::uint32_t reason);
int EntryCallCount();
void* EntryCallModule(int index);
std::uint32_t EntryCallReason(int index);
void ClearEntryCalls();
}
