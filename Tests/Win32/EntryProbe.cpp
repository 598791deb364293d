/*
 * Keeps a process-wide, ordered list of module and reason pairs: RecordEntryCall appends, and the
 * test reads by index or clears.
 */
#include "EntryProbe.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {
std::mutex sMutex;
// Callers must hold sMutex, as the returned list is shared.
std::vector<std::pair<void*, std::uint32_t>>& Calls() {
  static std::vector<std::pair<void*, std::uint32_t>> calls;
  return calls;
}
}  // namespace

void RecordEntryCall(void* module, std::uint32_t reason) {
  std::lock_guard lock(sMutex);
  Calls().emplace_back(module, reason);
}

int EntryCallCount() {
  std::lock_guard lock(sMutex);
  return static_cast<int>(Calls().size());
}

void* EntryCallModule(int index) {
  std::lock_guard lock(sMutex);
  // An index outside the list, negative ones included, throws std::out_of_range.
  return Calls().at(index).first;
}

std::uint32_t EntryCallReason(int index) {
  std::lock_guard lock(sMutex);
  return Calls().at(index).second;
}

void ClearEntryCalls() {
  std::lock_guard lock(sMutex);
  Calls().clear();
}
