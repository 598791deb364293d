/*
 * Gives plug-ins a table of functions that make, read and free UTF-16 strings. An entry is raw
 * bytes to its holder; in here it carries a pointer to a heap string, with the length beside it.
 * Both From functions end in Fill, which allocates the string and counts it, and Dispose frees it
 * and takes it off the count. The functions at the end serve the host's own code with the same
 * entries.
 */
#include "HostKit/HostStringSuite.h"

#include <atomic>
#include <cstring>
#include <new>

#include <BXTFoundation/String.h>

#include "HostKit/SuiteRegistry.h"

namespace HostKit {
namespace {

using ImporterAPI::HostStringEntry;

constexpr std::int32_t kStringOK = 0;
constexpr std::int32_t kStringBadArgument = -1;
constexpr std::int32_t kStringBufferTooSmall = -2;
constexpr std::int32_t kStringOutOfMemory = -3;

std::atomic<std::int64_t> sLiveStrings{0};

std::u16string* Held(const HostStringEntry& entry) {
  std::u16string* text;
  std::memcpy(&text, entry.bytes, sizeof(text));
  return text;
}

// Overwrites the entry without freeing what it held, so a filled entry has to go through Dispose
// before it is filled again. The length at byte 8 is a copy for readers of the bytes; the code
// here takes the size from the string itself.
void Hold(HostStringEntry& entry, std::u16string* text) {
  const std::uint64_t length = text ? text->size() : 0;
  std::memcpy(entry.bytes, &text, sizeof(text));
  std::memcpy(entry.bytes + 8, &length, sizeof(length));
}

std::int32_t Fill(HostStringEntry* entry, std::u16string text) {
  if (entry == nullptr) return kStringBadArgument;
  auto* held = new (std::nothrow) std::u16string(std::move(text));
  if (held == nullptr) return kStringOutOfMemory;
  ++sLiveStrings;
  Hold(*entry, held);
  return kStringOK;
}

std::int32_t Dispose(HostStringEntry* entry) {
  if (entry == nullptr) return kStringBadArgument;
  if (std::u16string* held = Held(*entry)) {
    delete held;
    --sLiveStrings;
  }
  // Clearing the pointer makes a second Dispose of the same entry find nothing to delete.
  Hold(*entry, nullptr);
  return kStringOK;
}

std::int32_t FromUTF8(const char* text, HostStringEntry* entry) {
  if (text == nullptr) return kStringBadArgument;
  return Fill(entry, BXT::MakeString(text));
}

// *length goes in as the room in the buffer and comes out as the units needed, terminator
// included. A held "clip" needs 5: with room for 4, or a null buffer, the answer is
// kStringBufferTooSmall and *length is 5, so a caller can ask once for the size and again for the
// text. An entry that holds nothing reads as an empty string and needs 1.
std::int32_t ToUTF16(const HostStringEntry* entry, char16_t* buffer, std::int32_t* length) {
  if (entry == nullptr || length == nullptr) return kStringBadArgument;
  const std::u16string* held = Held(*entry);
  const std::int32_t needed = static_cast<std::int32_t>(held ? held->size() : 0) + 1;
  const std::int32_t room = *length;
  *length = needed;
  if (buffer == nullptr || room < needed) return kStringBufferTooSmall;
  if (held) std::memcpy(buffer, held->data(), held->size() * sizeof(char16_t));
  buffer[needed - 1] = u'\0';
  return kStringOK;
}

std::int32_t FromUTF16(const char16_t* text, HostStringEntry* entry) {
  if (text == nullptr) return kStringBadArgument;
  return Fill(entry, std::u16string(text));
}

const ImporterAPI::StringSuite1 sStringSuite{&Dispose, &FromUTF8, &ToUTF16, &FromUTF16};

}  // namespace

void InstallStringSuite() {
  OfferSuite(ImporterAPI::kStringSuite.name, ImporterAPI::kStringSuite.version, &sStringSuite);
}

const ImporterAPI::StringSuite1* StringSuite() { return &sStringSuite; }

std::u16string StringEntryText(const HostStringEntry& entry) {
  const std::u16string* held = Held(entry);
  return held ? *held : std::u16string();
}

void DisposeStringEntry(HostStringEntry& entry) { Dispose(&entry); }

std::int64_t LiveHostStrings() { return sLiveStrings.load(); }

}  // namespace HostKit
