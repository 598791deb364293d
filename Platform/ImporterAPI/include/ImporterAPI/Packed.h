// Helpers for the host's packed records: fields sit at fixed byte offsets, 64-bit words not necessarily on
// multiples of 8, so fields are reached by memcpy at their offset rather than through aligned loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ImporterAPI {

template <typename T>
T ReadAt(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(T));
  return value;
}

template <typename T>
void WriteAt(void* record, std::size_t offset, const T& value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof(T));
}

// The 64-bit word at `offset` as a pointer; a null record gives null.
template <typename T>
T* ReadPointerAt(const void* record, std::size_t offset) {
  if (record == nullptr) return nullptr;
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(ReadAt<std::uint64_t>(record, offset)));
}

template <typename T>
void WritePointerAt(void* record, std::size_t offset, T* pointer) {
  WriteAt<std::uint64_t>(record, offset, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

static_assert(sizeof(void*) == 8, "the host interface is 64-bit");

}  // namespace ImporterAPI
