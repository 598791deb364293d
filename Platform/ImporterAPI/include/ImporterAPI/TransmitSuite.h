// "Osprane Transmit Invocation Suite", version 1: sending frames to the host's external output. A plug-in
// registers an invocation record that describes its frames; the host calls the registered callback when its
// output wants a new frame, and the plug-in asks whether a frame is wanted and pushes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImporterAPI/VPixRecord.h"

namespace ImporterAPI {

#pragma pack(push, 1)

// What the plug-in transmits: the picture size and the frame duration. The words whose meaning is the host's
// are named after their offset and carry the values the host asks for (see MakeTransmitInvocation).
struct TransmitInvocationRec {
  std::uint8_t reserved0[92];
  std::uint32_t word92;        // 92: 1
  std::uint32_t width;         // 96
  std::uint32_t height;        // 100
  std::uint32_t word104;       // 104: 1
  std::uint32_t word108;       // 108: 1
  std::int64_t frameDuration;  // 112: host ticks per frame
  std::uint32_t word120;       // 120: 0
  std::uint8_t reserved124[8];
};
static_assert(sizeof(TransmitInvocationRec) == 132);
static_assert(offsetof(TransmitInvocationRec, reserved0) == 0);
static_assert(offsetof(TransmitInvocationRec, word92) == 92);
static_assert(offsetof(TransmitInvocationRec, width) == 96);
static_assert(offsetof(TransmitInvocationRec, height) == 100);
static_assert(offsetof(TransmitInvocationRec, word104) == 104);
static_assert(offsetof(TransmitInvocationRec, word108) == 108);
static_assert(offsetof(TransmitInvocationRec, frameDuration) == 112);
static_assert(offsetof(TransmitInvocationRec, word120) == 120);
static_assert(offsetof(TransmitInvocationRec, reserved124) == 124);

// One frame of a push.
struct TransmitFrameEntry {
  VPixHandle frame;           // 0
  std::uint8_t reserved8[8];  // 8: zero
};
static_assert(sizeof(TransmitFrameEntry) == 16);
static_assert(offsetof(TransmitFrameEntry, frame) == 0);
static_assert(offsetof(TransmitFrameEntry, reserved8) == 8);

struct TransmitPushRec {
  std::int64_t time;                  // 0: -1
  std::int32_t word8;                 // 8: 0
  std::int32_t word12;                // 12: 3
  const TransmitFrameEntry* entries;  // 16
  std::uint64_t entryCount;           // 24: 1
};
static_assert(sizeof(TransmitPushRec) == 32);
static_assert(offsetof(TransmitPushRec, time) == 0);
static_assert(offsetof(TransmitPushRec, word8) == 8);
static_assert(offsetof(TransmitPushRec, word12) == 12);
static_assert(offsetof(TransmitPushRec, entries) == 16);
static_assert(offsetof(TransmitPushRec, entryCount) == 24);

#pragma pack(pop)

// The values the host requires in the invocation and push records.
inline constexpr std::uint32_t kTransmitInvocationWord92 = 1;
inline constexpr std::uint32_t kTransmitInvocationWord104 = 1;
inline constexpr std::uint32_t kTransmitInvocationWord108 = 1;
inline constexpr std::uint32_t kTransmitInvocationWord120 = 0;
inline constexpr std::int64_t kTransmitPushTime = -1;
inline constexpr std::int32_t kTransmitPushWord8 = 0;
inline constexpr std::int32_t kTransmitPushWord12 = 3;

// An invocation for pictures of `width` × `height` lasting `frameDuration` ticks each, everything else zero.
inline TransmitInvocationRec MakeTransmitInvocation(std::uint32_t width, std::uint32_t height,
                                                    std::int64_t frameDuration) {
  TransmitInvocationRec record{};
  record.word92 = kTransmitInvocationWord92;
  record.width = width;
  record.height = height;
  record.word104 = kTransmitInvocationWord104;
  record.word108 = kTransmitInvocationWord108;
  record.frameDuration = frameDuration;
  record.word120 = kTransmitInvocationWord120;
  return record;
}

// Called by the host, on a thread of its choosing, when its output wants a new frame.
using TransmitCallback = void (*)(void* context);

struct TransmitInvocationSuite1 {
  // 0: from now on the host may call `callback` with `context`. Answers 0 on success.
  std::int32_t (*RegisterInvocation)(const TransmitInvocationRec* record, TransmitCallback callback, void* context);
  // 1: once this returns, the invocation's callback is not running and never runs again.
  std::int32_t (*UnregisterInvocation)(const TransmitInvocationRec* record);
  // 2: `*wanted` becomes non-zero when the output wants a frame now.
  std::int32_t (*IsFrameWanted)(const TransmitInvocationRec* record, std::uint32_t* wanted);
  // 3: hands the push's frames to the host, which releases them whatever it answers.
  std::int32_t (*PushFrame)(const TransmitInvocationRec* record, const TransmitPushRec* push);
};

}  // namespace ImporterAPI
